// SPDX-License-Identifier: Apache-2.0
// Text jobs, printed as listings.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// A text job: the listing that `quarndel -pFILE NAME` writes, NAME being the job's name, in
// the layout of the job's quarndel-* attributes over the printer's defaults. `app` is the App.
bool print_text(pappl_job_t* job, pappl_device_t* device, void* app);

}  // namespace quarndel::printer_app
