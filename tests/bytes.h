// SPDX-License-Identifier: Apache-2.0
// Byte strings for tests that spell out the bytes they expect.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quarndel::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline Bytes bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace quarndel::testing
