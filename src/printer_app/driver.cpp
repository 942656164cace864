// SPDX-License-Identifier: Apache-2.0
#include "printer_app/driver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printer_app/app_state.h"
#include "printer_app/formats.h"
#include "printer_app/job_output.h"
#include "printer_app/pappl/workarounds.h"
#include "printer_app/raster_job.h"
#include "printer_app/web.h"

namespace quarndel::printer_app {

namespace {

// Letter first: a fresh printer's default. The continuous forms by the length that the
// tractor feeds: US fanfold 11 in (14 7/8 in wide: PWG's na_fanfold-us, 11 by 14 7/8, feeds
// the long way, a length the printer cannot set), European fanfold 12 in, German legal fanfold
// 13 in; and any other form from 3 by 3 to 16 by 16 inches.
constexpr const char* MEDIA[] = {
    "na_letter_8.5x11in",      "iso_a4_210x297mm",     "na_legal_8.5x14in", "custom_fanfold-us_14.875x11in",
    "na_fanfold-eur_8.5x12in", "na_foolscap_8.5x13in", "custom_min_3x3in",  "custom_max_16x16in",
};
constexpr const char* SOURCES[] = {"tractor", "manual"};
// The job that prints and the 1,000 that may wait behind it; a client that finds them all is
// answered busy.
constexpr int MAX_ACTIVE_JOBS = 1001;

// The -supported and -default attributes of the layout. The encoding has no -supported one: any
// name that iconv knows is one, which PAPPL keeps as text (its web page shows a text field).
void add_layout_attributes(ipp_t* attributes) {
  const Layout start;
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES) {
    const std::string supported_name = std::string(attribute.name) + "-supported";
    const std::string default_name = std::string(attribute.name) + "-default";
    switch (attribute.syntax) {
      case Syntax::boolean:
        ippAddBoolean(attributes, IPP_TAG_PRINTER, supported_name.c_str(), 1);
        ippAddBoolean(attributes, IPP_TAG_PRINTER, default_name.c_str(), start.*attribute.flag);
        break;
      case Syntax::integer:
        ippAddRange(attributes, IPP_TAG_PRINTER, supported_name.c_str(), attribute.lower, attribute.upper);
        ippAddInteger(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, default_name.c_str(),
                      start.*attribute.number);
        break;
      case Syntax::keyword: {
        const std::vector<std::string> keywords = attribute.keywords();
        std::vector<const char*> names;
        for (const std::string& keyword : keywords) names.push_back(keyword.c_str());
        ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported_name.c_str(),
                      static_cast<int>(names.size()), nullptr, names.data());
        ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, default_name.c_str(), nullptr,
                     (start.*attribute.text).c_str());
        break;
      }
      case Syntax::text:
        ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, default_name.c_str(), nullptr,
                     (start.*attribute.text).c_str());
        break;
    }
  }
}

// Identify-Printer: the printer's bell.
void identify(pappl_printer_t* printer, pappl_identify_actions_t /*actions*/, const char* /*message*/) {
  constexpr char BEL = 0x07;
  write_to_idle_printer(printer, &BEL, 1);
}

}  // namespace

const DriverModel* find_model(const char* name) {
  if (!name) return nullptr;
  for (const DriverModel& model : MODELS) {
    if (std::strcmp(model.name, name) == 0) return &model;
  }
  return nullptr;
}

const DriverModel& model_of(pappl_printer_t* printer) {
  const DriverModel* model = find_model(papplPrinterGetDriverName(printer));
  return model ? *model : MODELS[0];
}

Layout printer_layout(pappl_printer_t* printer) {
  Layout layout;
  ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
  for (const LayoutAttribute& setting : LAYOUT_ATTRIBUTES) {
    const std::string name = std::string(setting.name) + "-default";
    if (ipp_attribute_t* attribute = ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO)) {
      char text[256];
      ippAttributeString(attribute, text, sizeof(text));
      set_layout_value(layout, setting, text);
    }
  }
  ippDelete(attributes);
  return layout;
}

App* app_of(pappl_printer_t* printer) {
  pappl_pr_driver_data_t data;
  if (!printer || !papplPrinterGetDriverData(printer, &data)) return nullptr;
  return static_cast<App*>(data.extension);
}

bool driver_callback(pappl_system_t* system, const char* driver_name, const char* /*device_uri*/,
                     const char* /*device_id*/, pappl_pr_driver_data_t* data, ipp_t** attributes, void* app) {
  const DriverModel* model = find_model(driver_name);
  if (!model) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".", driver_name ? driver_name : "(none)");
    return false;
  }
  data->extension = app;
  data->printfile_cb = Guarded<print_raw>::call;
  data->rstartjob_cb = Guarded<start_raster_job>::call;
  data->rstartpage_cb = Guarded<start_raster_page>::call;
  data->rwriteline_cb = Guarded<write_raster_line>::call;
  data->rendpage_cb = Guarded<end_raster_page>::call;
  data->rendjob_cb = Guarded<end_raster_job>::call;
  data->identify_cb = identify;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->format = ESCP_FORMAT;
  std::snprintf(data->make_and_model, sizeof(data->make_and_model), "%s", model->description);
  data->ppm = 2;
  data->kind = PAPPL_KIND_DOCUMENT;
  // Dithering is done here, from 8-bit grey: PAPPL is never asked for 1-bit lines.
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_BLACK_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->x_default = model->mode.x_dpi;
  data->y_resolution[0] = data->y_default = model->mode.y_dpi;
  // The print line is 8 inches, centred: a quarter inch off each side of letter paper.
  data->left_right = 635;
  data->bottom_top = 423;

  data->num_media = static_cast<int>(std::size(MEDIA));
  for (int i = 0; i < data->num_media; ++i) data->media[i] = MEDIA[i];
  data->num_source = static_cast<int>(std::size(SOURCES));
  for (int i = 0; i < data->num_source; ++i) {
    data->source[i] = SOURCES[i];
    pappl_media_col_t& ready = data->media_ready[i];
    const pwg_media_t* size = pwgMediaForPWG(MEDIA[0]);
    std::snprintf(ready.size_name, sizeof(ready.size_name), "%s", MEDIA[0]);
    std::snprintf(ready.source, sizeof(ready.source), "%s", SOURCES[i]);
    std::snprintf(ready.type, sizeof(ready.type), "%s", "stationery");
    ready.size_width = size->width;
    ready.size_length = size->length;
    ready.left_margin = ready.right_margin = data->left_right;
    ready.top_margin = ready.bottom_margin = data->bottom_top;
  }
  data->media_default = data->media_ready[0];
  data->num_type = 1;
  data->type[0] = "stationery";

  data->num_vendor = 0;
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES)
    data->vendor[data->num_vendor++] = attribute.name;
  *attributes = ippNew();
  add_layout_attributes(*attributes);
  add_everywhere_attributes(*attributes);
  data->has_supplies = true;
  return true;
}

// Printers made or loaded while the server listens on loopback alone are not announced: no
// other machine could reach them.
void printer_created(pappl_printer_t* printer, void* app) {
  if (!static_cast<const App*>(app)->advertise) papplPrinterSetDNSSDName(printer, nullptr);
  // A queue, not one job at a time (PAPPL's choice for a single printer): jobs sent while one
  // prints wait their turn instead of being refused as busy.
  papplPrinterSetMaxActiveJobs(printer, MAX_ACTIVE_JOBS);
  keep_history_bounded(printer);
  add_web_pages(printer);
  // The ribbon, whose level the printer does not report.
  pappl_supply_t ribbon{};
  ribbon.color = PAPPL_SUPPLY_COLOR_BLACK;
  std::snprintf(ribbon.description, sizeof(ribbon.description), "%s", "Ribbon");
  ribbon.is_consumed = true;
  ribbon.level = -1;
  ribbon.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
  papplPrinterSetSupplies(printer, 1, &ribbon);
}

const char* autoadd_callback(const char* /*device_info*/, const char* /*device_uri*/, const char* device_id,
                             void* /*data*/) {
  return device_id ? driver_for_device_id(device_id) : nullptr;
}

const char* sniff_callback(const unsigned char* header, std::size_t size, void* /*data*/) {
  switch (sniff_document(header, size)) {
    case DocumentKind::escp: return ESCP_FORMAT;
    case DocumentKind::text: return "text/plain";
    case DocumentKind::unknown: break;
  }
  return nullptr;
}

}  // namespace quarndel::printer_app
