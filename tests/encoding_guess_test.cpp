// SPDX-License-Identifier: Apache-2.0
// What a text that is not UTF-8 looks like: the detector's guess on the languages of the
// printer's tables in their 8-bit encodings, and on listings in code page 437.
#include "run/encoding_guess.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "language_texts.h"

namespace quarndel {
namespace {

using testing::CODE_PAGE_437_LISTINGS;
using testing::LANGUAGE_TEXTS;

// `text` converted between two encodings by iconv; empty when a character has no place there.
std::string converted(const std::string& text, const char* from, const char* to) {
  const iconv_t cd = iconv_open(to, from);
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd) << from << " to " << to;
  std::string out(4 * text.size() + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* at = out.data();
  std::size_t out_left = out.size();
  const bool whole = iconv(cd, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!whole) return "";
  out.resize(out.size() - out_left);
  return out;
}

EncodingGuess guessed(const std::string& bytes) {
  return guess_encoding(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Each text in its own encoding is read back as it was written, in the encoding the guess
// names; in code page 437 none of them reads well.
TEST(EncodingGuess, TextsInTheirEncodingsReadBackAsWritten) {
  for (const auto& language : LANGUAGE_TEXTS) {
    const std::string file = converted(language.text, "UTF-8", language.encoding);
    ASSERT_FALSE(file.empty()) << language.name;
    const EncodingGuess guess = guessed(file);
    ASSERT_EQ(EncodingGuess::Kind::named, guess.kind) << language.name;
    EXPECT_EQ(language.text, converted(file, guess.option.c_str(), "UTF-8"))
        << language.name << " read as " << guess.option;
    const ReadingScore as_437 =
        score_reading(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), "CP437");
    EXPECT_GT(as_437.misplaced * 10, as_437.characters) << language.name;
  }
  // Russian in KOI8-R and in the DOS code page 866, and Czech in code page 852.
  for (const auto& [name, encoding] : {std::pair{"ru", "koi8-r"}, {"ru", "cp866"}, {"cs", "cp852"}}) {
    const char* text = nullptr;
    for (const auto& language : LANGUAGE_TEXTS) {
      if (std::string(language.name) == name) text = language.text;
    }
    const std::string file = converted(text, "UTF-8", encoding);
    const EncodingGuess guess = guessed(file);
    EXPECT_EQ(text, converted(file, guess.option.c_str(), "UTF-8")) << name << " in " << encoding;
  }
}

// A line of Russian in CP1251, which the detector alone calls MAC-CYRILLIC (its ё is another
// letter there), reads as CP1251.
TEST(EncodingGuess, AShortTextInACommonEncodingIsReadSo) {
  const std::string text = "/* Счёт на оплату выставлен покупателю после отгрузки товара со склада */\n";
  const std::string file = converted(text, "UTF-8", "CP1251");
  const EncodingGuess guess = guessed(file);
  EXPECT_EQ("cp1251", guess.option);
  EXPECT_EQ(text, converted(file, guess.option.c_str(), "UTF-8"));
}

// A listing in code page 437, box drawing and accents, is one: the detector alone would call
// these EUC-JP, UHC and WINDOWS-1252.
TEST(EncodingGuess, ListingsInCodePage437AreSo) {
  for (const char* listing : CODE_PAGE_437_LISTINGS) {
    const std::string file = converted(listing, "UTF-8", "CP437");
    ASSERT_FALSE(file.empty()) << listing;
    const EncodingGuess guess = guessed(file);
    EXPECT_EQ(EncodingGuess::Kind::code_page_437, guess.kind) << guess.name << "\n" << listing;
  }
}

TEST(EncodingGuess, Utf8IsUtf8) {
  EXPECT_EQ(EncodingGuess::Kind::utf8, guessed("plain ASCII\n").kind);
  EXPECT_EQ(EncodingGuess::Kind::utf8, guessed("Привет, ┌─┐\n").kind);
}

}  // namespace
}  // namespace quarndel
