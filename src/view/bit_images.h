// SPDX-License-Identifier: Apache-2.0
// The emulator's commands of bit images.
#pragma once

#include <cstddef>

#include "view/emulator_parts.h"

namespace quarndel::view {

// Each returns the bytes the command at d[i] takes, or INCOMPLETE.
std::size_t raster_graphics(Emulator& e, Bytes d, std::size_t i);
std::size_t bit_image_command(Emulator& e, Bytes d, std::size_t i, std::size_t header, int mode_number);

// The bytes that bit_image_command would take, for a printer that reads the command and ignores it.
std::size_t bit_image_length(Bytes d, std::size_t i, std::size_t header, int mode_number);

}  // namespace quarndel::view
