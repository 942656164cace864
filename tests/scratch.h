// SPDX-License-Identifier: Apache-2.0
// A scratch directory of the test's own, removed with its contents at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quarndel::testing {

// Makes a uniquely named directory for a test to write its input and output files in, with binary
// reads and writes so that bytes compare exactly.
struct Scratch {
  std::string dir;
  Scratch() {
    std::string pattern = ::testing::TempDir() + "quarndel-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable buffer.
    dir = mkdtemp(pattern.data());
  }
  ~Scratch() {
    // With an error code remove_all reports failure without throwing, which in a destructor would
    // end the process.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // A copy's destructor would remove the directory while the other object still uses it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the semicolon, so the content is written out before the path
    // is returned.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace quarndel::testing
