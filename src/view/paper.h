// SPDX-License-Identifier: Apache-2.0
// The emulator's page, the paper's movements and the characters.
#pragma once

#include <cstdint>

#include "view/emulator_parts.h"

namespace quarndel::view {

// Bytes become marks at the print position, and control codes move it. Feeds go through
// feed_paper, which calls finish_page when a line would start at the bottom margin;
// mark_line_start then fixes what CAN can still remove.
void mark_line_start(Emulator& e);
bool page_has_marks(const Emulator& e);
void finish_page(Emulator& e, Pos next_form, bool blank_too);
void feed_paper(Emulator& e, Pos distance);
void line_feed(Emulator& e);
void reverse_feed(Emulator& e, Pos distance);
void underline(Emulator& e, Pos x, Pos width);
void print_char(Emulator& e, char32_t code, bool italic_face, bool graphic);
void print_table_char(Emulator& e, std::uint8_t b);
void print_data_byte(Emulator& e, std::uint8_t b);
void control_code(Emulator& e, std::uint8_t c);

}  // namespace quarndel::view
