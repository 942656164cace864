// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/everywhere.h"

namespace quarndel::printer_app {

void add_everywhere_attributes(ipp_t* attributes) {
  ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  // Default and supported both say auto, so the default is among the supported values. The nullptr
  // is the language, which a keyword does not carry.
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr,
               "auto");
  // Stated although the printer is one-sided: normal means back sides need no flipping or
  // rotation.
  ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
               "normal");
}

}  // namespace quarndel::printer_app
