// SPDX-License-Identifier: Apache-2.0
// What a document of unnamed type holds, and which driver an IEEE 1284 device ID asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarndel::printer_app {

// The document format the printer itself takes: the ESC/P byte stream, passed through.
inline constexpr const char* ESCP_FORMAT = "application/vnd.epson.escp";

enum class DocumentKind {
  escp,     // printer commands: the stream begins with ESC
  text,     // text, printed as a listing
  unknown,  // neither: refused
};

// Judged from the first bytes of the document: text when control bytes other than the ones
// listings carry (tab, line and form feed, carriage return, backspace, Ctrl-Z, ESC and the
// pitch controls SI, SO, DC2, DC4) are rare.
DocumentKind sniff_document(const std::uint8_t* head, std::size_t size);

inline constexpr const char* DRIVER_24_PIN = "escp2-24pin";
inline constexpr const char* DRIVER_9_PIN = "escp-9pin";

// The driver for a device whose ID lists its command sets under CMD (or COMMAND SET): 9-pin
// for ESCP9, 24-pin for ESC/P 2 (ESCPL2, ESCP2) or plain ESC/P; none for others, ESC/P-R
// (an ink-jet raster language) included. nullptr when no driver fits.
const char* driver_for_device_id(std::string_view device_id);

}  // namespace quarndel::printer_app
