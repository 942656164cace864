// SPDX-License-Identifier: Apache-2.0
// The printer's character tables, as the text's characters reach them: a character becomes the
// byte that prints it in the chosen table, or a few bytes that stand for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quarndel {

// The tables an ESC/P 2 printer can assign as its graphics table.
enum class CodePage { pc437, pc850, pc858 };

// "pc437", "cp850", "IBM858", "437" and the like, in any case.
std::optional<CodePage> code_page_named(std::string_view name);
const char* code_page_name(CodePage page);

// The commands that make `page` the printer's graphics table: ESC t 1 for PC437, which 9-pin
// printers understand too; for the others ESC ( t assigns the table to place 1 first.
std::span<const std::uint8_t> table_selection(CodePage page);

// The character of a byte from 0x80 up in the table.
char32_t table_character(CodePage page, std::uint8_t byte);

// The bytes that print `character` (not ASCII) with `page`: the table's own byte, else a
// transliteration (quotes, dashes, an ellipsis, a base letter without its accent), else '?'.
// Every byte written is printable text (0x20 to 0x7E, 0x80 to 0xFF). Returns how many, at
// most 4; 0 for a character that prints nothing (a combining mark, a zero-width character).
int encode_character(CodePage page, char32_t character, std::uint8_t out[4]);

}  // namespace quarndel
