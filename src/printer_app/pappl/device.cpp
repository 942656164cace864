// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/device.h"

#include <mutex>

#include "printer_app/pappl/job_gate.h"

namespace quarndel::printer_app {

bool write_to_idle_printer(pappl_printer_t* printer, const void* bytes, std::size_t count) {
  // Blocks while a job prints, since its thread holds the same turn until it is done.
  const std::lock_guard<std::mutex> turn(printer_turn(printer));
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) return false;
  // A short write counts as a failure, but the device is still flushed and closed.
  const bool ok = papplDeviceWrite(device, bytes, count) == static_cast<ssize_t>(count);
  papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
  return ok;
}

}  // namespace quarndel::printer_app
