// SPDX-License-Identifier: Apache-2.0
// The paper rule: a form's length gives the rows per column and the page-length command.
#include "printer/paper.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"

namespace quarndel {
namespace {

using testing::Bytes;

struct FormCase {
  const char* text;
  int column_lines;
  Bytes page_length;  // sent after the set-up
};

const FormCase form_cases[] = {
    {"letter", 100, {0x1B, 0x43, 0x6E, 0x1B, 0x4E, 0x08}},  // ESC C 110, ESC N 8
    {"11in", 100, {0x1B, 0x43, 0x6E, 0x1B, 0x4E, 0x08}},
    {"A4", 107, {0x1B, 0x43, 0x75, 0x1B, 0x4E, 0x08}},  // ESC C 117: 297 mm to the line
    {"297mm", 107, {0x1B, 0x43, 0x75, 0x1B, 0x4E, 0x08}},
    {"fanfold12", 110, {0x1B, 0x43, 0x78, 0x1B, 0x4E, 0x08}},    // ESC C 120
    {"305mm", 110, {0x1B, 0x43, 0x78, 0x1B, 0x4E, 0x08}},        // 12.008 in: the 12-inch form
    {"12.7", 117, {0x1B, 0x43, 0x7F, 0x1B, 0x4E, 0x08}},         // ESC C 127, the most it counts
    {"legal", 130, {0x1B, 0x43, 0x00, 0x0E, 0x1B, 0x4E, 0x08}},  // ESC C NUL 14: inches
    {"13in", 120, {0x1B, 0x43, 0x00, 0x0D, 0x1B, 0x4E, 0x08}},
    {"16", 150, {0x1B, 0x43, 0x00, 0x10, 0x1B, 0x4E, 0x08}},  // all the page buffer holds
    {"406.4MM", 150, {0x1B, 0x43, 0x00, 0x10, 0x1B, 0x4E, 0x08}},
    {"1.1in", 1, {0x1B, 0x43, 0x0B, 0x1B, 0x4E, 0x08}},  // one row under the header
    {"8.45", 75, {0x1B, 0x43, 0x55, 0x1B, 0x4E, 0x08}},  // 84.5 lines, rounded up
};

TEST(Paper, LengthGivesRowsAndPageLength) {
  for (const FormCase& c : form_cases) {
    SCOPED_TRACE(c.text);
    long long length = 0;
    ASSERT_TRUE(read_paper_length(c.text, length));
    Paper paper;
    std::string why;
    ASSERT_TRUE(paper_for_length(length, paper, why)) << why;
    EXPECT_EQ(c.column_lines, column_lines_for(paper));
    EXPECT_EQ(paper, paper_for_column_lines(c.column_lines));
    const PageLengthSequence sequence = page_length_sequence(paper);
    EXPECT_EQ(c.page_length, Bytes(sequence.bytes.begin(), sequence.bytes.begin() + sequence.length));
  }
}

TEST(Paper, FormsThePrinterCannotBeSetToAreRefused) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"13.5in", "the printer sets a form longer than 12.7 inches in whole inches only"},
      {"340mm", "the printer sets a form longer than 12.7 inches in whole inches only"},
      {"16.1", "a form is 1.1 to 16 inches long (28 to 406 mm)"},
      {"22in", "a form is 1.1 to 16 inches long (28 to 406 mm)"},
      {"1in", "a form is 1.1 to 16 inches long (28 to 406 mm)"},
      {".5in", "a form is 1.1 to 16 inches long (28 to 406 mm)"},
      {"0", "a form is 1.1 to 16 inches long (28 to 406 mm)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    long long length = 0;
    ASSERT_TRUE(read_paper_length(c.text, length));
    Paper paper;
    std::string why;
    EXPECT_FALSE(paper_for_length(length, paper, why));
    EXPECT_EQ(c.why, why);
  }
}

TEST(Paper, TextThatIsNoPaper) {
  for (const char* text : {"", "in", "mm", ".", "1.2.3", "-11in", "+11", "1e1", "11 in", "11inch", "11cm",
                           "legal14", "a5", "99999", "12,5in"}) {
    long long length = 0;
    EXPECT_FALSE(read_paper_length(text, length)) << text;
  }
}

TEST(Paper, FormLengthForMessages) {
  EXPECT_EQ("11 inches", form_length_text(LETTER_PAPER));
  EXPECT_EQ("11.7 inches", form_length_text(A4_PAPER));
  EXPECT_EQ("14 inches", form_length_text(Paper{140}));
}

}  // namespace
}  // namespace quarndel
