// SPDX-License-Identifier: Apache-2.0
#include "printer_app/formats.h"

#include <gtest/gtest.h>

#include <string>

namespace quarndel::printer_app {
namespace {

// The size is passed along with the pointer, so a head that contains NUL bytes reaches
// sniff_document whole and an empty one arrives as zero bytes.
DocumentKind sniff(const std::string& head) {
  return sniff_document(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
}

TEST(Formats, DocumentsAreTypedByTheirFirstBytes) {
  struct Case {
    std::string head;
    DocumentKind kind;
  };
  std::string random;
  unsigned state = 12345;
  // The fixed seed gives the same 4096 bytes on every run. Unsigned arithmetic wraps at 32 bits,
  // and each byte comes from bits 16 to 23 because the lowest bits of such a generator repeat
  // after short cycles; the first byte is 0xDC.
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245 + 12345;
    random += static_cast<char>(state >> 16);
  }
  // Literals are split after \x1b where a letter such as E follows, since a hex escape would take
  // it as another digit. The PNG head needs its length of 20, or the string would end at its first
  // NUL.
  const Case cases[] = {
      {"\x1b@\x1b"
       "Ehello",
       DocumentKind::escp},
      {"int main(void)\r\n{\treturn 0;\r\n}\f\x1a", DocumentKind::text},
      {"caf\xe9 \xb3\xc4 box drawing, \x1b"
       "Ebold\x1b"
       "F and \x0f"
       "condensed\x12",
       DocumentKind::text},
      {"", DocumentKind::text},
      {std::string(100, 'a') + '\0', DocumentKind::text},  // one stray NUL
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), DocumentKind::unknown},
      {random, DocumentKind::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, sniff(c.head)) << c.head.substr(0, 16);
}

TEST(Formats, DeviceIdsChooseTheDriver) {
  struct Case {
    const char* id;
    const char* driver;
  };
  // When a command set lists both ESCPL2 and ESCP9, the 9-pin driver is expected; ESCPR1 without
  // ESCPL2 gives no driver.
  const Case cases[] = {
      {"MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;MDL:LQ-590;CLS:PRINTER;", DRIVER_24_PIN},
      {"MANUFACTURER:EPSON;COMMAND SET:ESC/P 2;MODEL:LQ-2190;", DRIVER_24_PIN},
      {"MFG:OKI DATA CORP;CMD:ESC/P;MDL:ML3320;", DRIVER_24_PIN},
      {"MFG:EPSON;CMD:ESCP9,BDC;MDL:FX-890;", DRIVER_9_PIN},
      {"MFG:EPSON;CMD:ESCPL2,ESCP9;MDL:LX-350;", DRIVER_9_PIN},
      {"MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX,ESCPR7,END4,GENEP,URF;MDL:ET-2750;", DRIVER_24_PIN},
      {"MFG:EPSON;CMD:ESCPR1,BDC,D4,D4PX;MDL:XP-215;", nullptr},
      {"MFG:HP;CMD:PCL,PJL,POSTSCRIPT;MDL:LaserJet;", nullptr},
      {"MFG:Generic;MDL:no command set;", nullptr},
  };
  for (const Case& c : cases) {
    const char* driver = driver_for_device_id(c.id);
    // EXPECT_STREQ compares the text, not the pointers; a null on either side becomes "(none)" so
    // that a mismatch reads clearly.
    EXPECT_STREQ(c.driver ? c.driver : "(none)", driver ? driver : "(none)") << c.id;
  }
}

}  // namespace
}  // namespace quarndel::printer_app
