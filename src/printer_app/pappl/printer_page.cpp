// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/printer_page.h"

#include <dlfcn.h>

namespace quarndel::printer_app {

namespace {

using PrinterStatus = void (*)(pappl_printer_t*, pappl_client_t*);
using Info = void (*)(pappl_client_t*, bool, const char*, const char*, const char*, const char*, const char*,
                      pappl_contact_t*);
using SystemSettings = void (*)(pappl_client_t*);

// Finds an exported function by name, or gives null. Nothing checks the type: the aliases above
// must match libpappl's real signatures, or the call passes its arguments wrongly.
template <typename Function>
Function pappl_part(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

PrinterStatus printer_status() {
  // The lookup runs once, at the first call, and its result is kept, null included; the two
  // functions below do the same.
  static const PrinterStatus part = pappl_part<PrinterStatus>("_papplPrinterWebIteratorCallback");
  return part;
}

Info info() {
  static const Info part = pappl_part<Info>("_papplClientHTMLInfo");
  return part;
}

SystemSettings system_settings() {
  static const SystemSettings part = pappl_part<SystemSettings>("_papplSystemWebSettings");
  return part;
}

}  // namespace

// Looks up all three parts in turn and names the first one lacking, so that a missing part is
// known before a page is asked for.
std::string check_printer_page() {
  if (!printer_status()) return "libpappl has no _papplPrinterWebIteratorCallback for the printer's page";
  if (!info()) return "libpappl has no _papplClientHTMLInfo for the printer's page";
  if (!system_settings()) return "libpappl has no _papplSystemWebSettings for the printer's page";
  return {};
}

void put_printer_status(pappl_printer_t* printer, pappl_client_t* client) {
  // Without the part, the page simply lacks this section.
  if (printer_status()) printer_status()(printer, client);
}

void put_printer_info(pappl_printer_t* printer, pappl_client_t* client) {
  if (!info()) return;
  // The buffers start empty, so a getter that fills in nothing leaves a value that counts as unset
  // below.
  char dns_sd_name[256] = "", location[256] = "", geo_location[256] = "", organization[256] = "",
       org_unit[256] = "";
  pappl_contact_t contact{};
  papplPrinterGetDNSSDName(printer, dns_sd_name, sizeof(dns_sd_name));
  papplPrinterGetLocation(printer, location, sizeof(location));
  papplPrinterGetGeoLocation(printer, geo_location, sizeof(geo_location));
  papplPrinterGetOrganization(printer, organization, sizeof(organization));
  papplPrinterGetOrganizationalUnit(printer, org_unit, sizeof(org_unit));
  papplPrinterGetContact(printer, &contact);
  // An empty string is passed as null: a printer with location "Lab" and no organization hands
  // over "Lab" and nullptr. The contact has no such test and is passed even when its fields are
  // empty.
  info()(client, false, dns_sd_name[0] ? dns_sd_name : nullptr, location[0] ? location : nullptr,
         geo_location[0] ? geo_location : nullptr, organization[0] ? organization : nullptr,
         org_unit[0] ? org_unit : nullptr, &contact);
}

void put_system_settings(pappl_client_t* client) {
  // Takes only the client, since these settings belong to the system and not to a printer.
  if (system_settings()) system_settings()(client);
}

}  // namespace quarndel::printer_app
