// The settings of a run and the option strings that change them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarndel {

inline constexpr std::uint16_t FLAG_NO_CENTRE_BAR = 0x8000;
inline constexpr std::uint16_t FLAG_A4 = 0x4000;

inline constexpr std::int16_t LETTER_COLUMN_LINES = 100;
inline constexpr std::int16_t A4_COLUMN_LINES = 107;

struct PrintSettings {
  std::uint16_t option_flags = 0;
  std::int16_t tab_size = 0;  // 0: the next file's name chooses it
  std::int16_t gap = 1;
  std::int16_t margin = 0;
  std::int16_t column_width = 78;
  std::int16_t column_lines = LETTER_COLUMN_LINES;
  std::int16_t default_font = 0;
  std::int16_t error_flag = 0;  // 0, or -1 once an error has been reported
  std::string output_name = "PRN:";
  bool output_name_free = true;
};

struct RunState;

// Applies one option string ("-va", "/m10w70pCON:", or the value of QDELOPTS).
void parse_options(RunState& s, std::string_view text);

// 2 x column_width + margin + gap: the nominal width of a printed row.
inline int row_width(const PrintSettings& settings) {
  return 2 * settings.column_width + settings.margin + settings.gap;
}

}  // namespace quarndel
