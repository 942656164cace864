// SPDX-License-Identifier: Apache-2.0
// The two drivers, 24-pin ESC/P 2 and 9-pin ESC/P: what each printer states about itself (media,
// resolution, the layout attributes), the callbacks that PAPPL asks for a driver's data, and
// the layout a printer's defaults give.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

#include "printer/bit_image.h"
#include "printer_app/formats.h"
#include "printer_app/layout.h"

namespace quarndel::printer_app {

struct DriverModel {
  const char* name;
  const char* description;
  const char* device_id;
  BitImageMode mode;
};

inline constexpr DriverModel MODELS[] = {
    {DRIVER_24_PIN, "Generic 24-pin ESC/P 2 dot-matrix printer", "MFG:Generic;MDL:24-pin ESC/P 2;CMD:ESCPL2;",
     ESCP2_24_PIN},
    {DRIVER_9_PIN, "Generic 9-pin ESC/P dot-matrix printer", "MFG:Generic;MDL:9-pin ESC/P;CMD:ESCP9;",
     ESCP_9_PIN},
};

inline constexpr const char* PRINTER_NAME = "quarndel";

// The model of a driver name; nullptr for a name that is no driver of this program.
const DriverModel* find_model(const char* name);
// The model of a printer's driver (the 24-pin one for a driver that is unknown).
const DriverModel& model_of(pappl_printer_t* printer);

// The printer's layout defaults over a fresh printer's.
Layout printer_layout(pappl_printer_t* printer);

// PAPPL's callbacks for drivers and printers (`data` is the App).
bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                     const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attributes, void* app);
void printer_created(pappl_printer_t* printer, void* app);
const char* autoadd_callback(const char* device_info, const char* device_uri, const char* device_id,
                             void* app);
const char* sniff_callback(const unsigned char* header, std::size_t size, void* app);

}  // namespace quarndel::printer_app
