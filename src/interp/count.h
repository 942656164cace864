// SPDX-License-Identifier: Apache-2.0
// The text of a run that only counts its sheets (--count): taken as the interpreter takes it, to
// the same slots, line ends and sheets, but without the bytes of the slots, which no sheet that
// is only counted writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/interp.h"

namespace quarndel {

// Leaves the run state as interpret_chars on the same bytes would, but for what the slots hold
// (their bytes and their counts). The sheets must be counted (t.sheets.counting): a sheet
// composed from these slots would print what they held before.
void count_chars(TextState& t, const std::uint8_t* bytes, std::size_t count);

}  // namespace quarndel
