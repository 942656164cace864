// SPDX-License-Identifier: Apache-2.0
// Raster pages, PWG and Apple raster as PAPPL reads them, printed as bit images.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

bool start_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool start_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool write_raster_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                       const unsigned char* line);
bool end_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool end_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace quarndel::printer_app
