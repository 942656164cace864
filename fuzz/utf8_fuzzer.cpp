// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: UTF-8 text, and text in GB18030 through iconv, through the interpreter.
//
// Input: byte 0 chooses the table (bits 0-3) and how the text is cut into pieces (bits 4-7), the
// rest is the text. Properties checked on every input:
// - the printout does not depend on where the input's blocks end: the text in one piece and the
//   text cut every k bytes (k from 1 to 16) print the same bytes, so a sequence that a block
//   boundary falls into decodes whole, as UTF-8 and as GB18030 (whose characters take up to four
//   bytes);
// - text with no byte from 0x80 up prints exactly as raw text does (decoding costs nothing);
// - the sanitizers find nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "interp/interp.h"
#include "page/composer.h"
#include "page/header.h"
#include "printer/charset.h"
#include "printer/printer.h"
#include "run/output.h"
#include "run/run_state.h"

namespace {

std::string print(const std::uint8_t* text, std::size_t size, quarndel::Decoding decoding,
                  quarndel::CodePage page, std::size_t piece) {
  quarndel::ByteStream console;
  std::string messages;
  console.attach_memory(&messages);
  auto state = std::make_unique<quarndel::RunState>(console, quarndel::fixed_clock(1700000000));
  quarndel::RunState& s = *state;
  quarndel::ByteStream out;
  std::string printed;
  out.attach_memory(&printed);
  quarndel::open_output_on(s, out);
  s.settings.tab_size = 8;
  quarndel::TextState& t = s.text;
  quarndel::clear_page(t.page, s.settings);
  quarndel::set_page_header(t.page, s.settings, "f.txt", quarndel::read_clock(s.clock));
  t.decoding = decoding;
  if (decoding == quarndel::Decoding::iconv && !quarndel::open_decoder(t.decoder, "GB18030")) {
    std::fprintf(stderr, "utf8_fuzzer: iconv has no GB18030\n");
    std::abort();
  }
  t.code_page = page;
  for (std::size_t at = 0; at < size; at += piece) {
    quarndel::interpret_chars(t, text + at, std::min(piece, size - at));
  }
  quarndel::end_text(t);
  if (t.page.current_line != 0 || t.page.current_column != 0) {
    quarndel::close_slot(t.page);
    quarndel::print_page(t.page, s.settings, out);
  }
  quarndel::close_printer(s.channel);
  out.flush();
  return printed;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "utf8_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto page = static_cast<quarndel::CodePage>((data[0] & 0x0F) % quarndel::CODE_PAGE_COUNT);
  const std::size_t piece = static_cast<std::size_t>(data[0] >> 4) + 1;
  const std::uint8_t* text = data + 1;
  const std::size_t length = size - 1;

  const std::size_t all = length == 0 ? 1 : length;
  const std::string whole = print(text, length, quarndel::Decoding::utf8, page, all);
  if (print(text, length, quarndel::Decoding::utf8, page, piece) != whole) {
    fail("the printout depends on where the blocks end");
  }
  const std::string gb18030 = print(text, length, quarndel::Decoding::iconv, page, all);
  if (print(text, length, quarndel::Decoding::iconv, page, piece) != gb18030) {
    fail("the printout of GB18030 text depends on where the blocks end");
  }

  bool ascii = true;
  for (std::size_t i = 0; i < length; ++i) ascii = ascii && text[i] < 0x80;
  if (ascii && print(text, length, quarndel::Decoding::raw, page, all) != whole) {
    fail("ASCII text prints otherwise when it is decoded");
  }
  return 0;
}
