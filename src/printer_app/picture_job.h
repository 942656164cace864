// SPDX-License-Identifier: Apache-2.0
// PDF documents and PNG and JPEG pictures, printed as bit images.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// A PDF document, page after page as poppler's pdftoppm renders it (the App's pdf_renderer,
// with pdfinfo for the number of pages).
bool print_pdf(pappl_job_t* job, pappl_device_t* device, void* app);
// PNG and JPEG pictures, decoded by libpng and libjpeg.
bool print_png(pappl_job_t* job, pappl_device_t* device, void* app);
bool print_jpeg(pappl_job_t* job, pappl_device_t* device, void* app);

}  // namespace quarndel::printer_app
