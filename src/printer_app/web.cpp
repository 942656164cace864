// SPDX-License-Identifier: Apache-2.0
#include "printer_app/web.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer_app/admin.h"
#include "printer_app/driver.h"
#include "printer_app/job_pages.h"
#include "printer_app/layout.h"
#include "printer_app/pappl/password.h"

namespace quarndel::printer_app {

namespace {

// Serves the web pages for a printer's printing defaults and supplies and for the administrator's
// password, and registers them with PAPPL. The defaults and security pages handle a POST first,
// reading the form, checking it and saving it, and then draw the same page again with the outcome
// in a banner. The defaults page joins two groups of fields: PAPPL's own, held in a copy of the
// driver data, and the layout settings, held as texts in the order of LAYOUT_ATTRIBUTES. Each
// group has one function that draws it, and the field names drawn must be those read back from the
// form.
struct Choice {
  int value;
  const char* keyword;
};

// The keyword is what select_field writes as the option's value and what find_choice looks up when
// the form comes back, so one table serves both directions.
constexpr Choice CONTENT[] = {{PAPPL_CONTENT_AUTO, "auto"},
                              {PAPPL_CONTENT_GRAPHIC, "graphic"},
                              {PAPPL_CONTENT_PHOTO, "photo"},
                              {PAPPL_CONTENT_TEXT, "text"},
                              {PAPPL_CONTENT_TEXT_AND_GRAPHIC, "text-and-graphic"}};
constexpr Choice SCALING[] = {{PAPPL_SCALING_AUTO, "auto"},
                              {PAPPL_SCALING_AUTO_FIT, "auto-fit"},
                              {PAPPL_SCALING_FILL, "fill"},
                              {PAPPL_SCALING_FIT, "fit"},
                              {PAPPL_SCALING_NONE, "none"}};
// Unlike in the two tables above, the second member is only a label to translate. The form sends
// the number, which read_standard_fields checks by its range.
constexpr Choice ORIENTATIONS[] = {{IPP_ORIENT_PORTRAIT, "Portrait"},
                                   {IPP_ORIENT_LANDSCAPE, "Landscape"},
                                   {IPP_ORIENT_REVERSE_LANDSCAPE, "Reverse Landscape"},
                                   {IPP_ORIENT_REVERSE_PORTRAIT, "Reverse Portrait"},
                                   {IPP_ORIENT_NONE, "Auto"}};

// The array is taken by reference so that its length is known here. A null keyword, which is what
// cupsGetOption gives for a field not sent, finds nothing, and the caller then leaves its setting
// alone.
template <std::size_t N>
const Choice* find_choice(const Choice (&choices)[N], const char* keyword) {
  for (const Choice& choice : choices) {
    if (keyword && std::strcmp(choice.keyword, keyword) == 0) return &choice;
  }
  return nullptr;
}

// PAPPL's text for a keyword of an attribute, or the keyword where it has none.
std::string keyword_text(pappl_client_t* client, const char* attribute, const char* keyword) {
  const std::string key = std::string(attribute) + "." + keyword;
  const char* text = papplClientGetLocString(client, key.c_str());
  // PAPPL gives the key back when it has no text for it, so a result equal to the key counts as
  // none: "print-scaling.fit" coming back unchanged is shown as "fit".
  return text && key != text ? text : keyword;
}

// For text that may hold markup characters, since papplClientHTMLPuts sends its text as it is. The
// length 0 stands for the whole string up to its null.
void escaped(pappl_client_t* client, const std::string& text) {
  papplClientHTMLEscape(client, text.c_str(), 0);
}

// The printing defaults the form changes, PAPPL's own among them, as PAPPL's page reads them.
void read_standard_fields(int count, cups_option_t* form, pappl_pr_driver_data_t& driver) {
  // `driver` comes in holding the printer's present values, so a field that is missing or has an
  // unknown value changes nothing.
  if (const char* value = cupsGetOption("orientation-requested", count, form)) {
    const int orientation = std::atoi(value);
    // atoi gives 0 for text that is no number, which lies below IPP_ORIENT_PORTRAIT (3), so the
    // cast only meets values from 3 to 7.
    if (orientation >= IPP_ORIENT_PORTRAIT && orientation <= IPP_ORIENT_NONE)
      driver.orient_default = static_cast<ipp_orient_t>(orientation);
  }
  if (const char* value = cupsGetOption("print-quality", count, form)) {
    const int quality = ippEnumValue("print-quality", value);
    // ippEnumValue gives -1 for an unknown keyword, and the lower bound refuses it.
    if (quality >= IPP_QUALITY_DRAFT && quality <= IPP_QUALITY_HIGH)
      driver.quality_default = static_cast<ipp_quality_t>(quality);
  }
  if (const Choice* content = find_choice(CONTENT, cupsGetOption("print-content-optimize", count, form)))
    driver.content_default = static_cast<pappl_content_t>(content->value);
  if (const Choice* scaling = find_choice(SCALING, cupsGetOption("print-scaling", count, form)))
    driver.scaling_default = static_cast<pappl_scaling_t>(scaling->value);
  if (const char* value = cupsGetOption("media-source", count, form)) {
    for (int i = 0; i < driver.num_source; ++i) {
      // The arrays source and media_ready run in parallel, so choosing a source makes the whole
      // medium loaded there the default, its size included, and not just the source's name.
      if (std::strcmp(value, driver.source[i]) == 0) driver.media_default = driver.media_ready[i];
    }
  }
}

// The attribute's name is the key of the label, the field's name in the form and, through
// keyword_text, the first part of each choice's key. The present value is marked by its number,
// not its keyword.
template <std::size_t N>
void select_field(pappl_client_t* client, const char* attribute, const Choice (&choices)[N], int chosen) {
  papplClientHTMLPrintf(client, "<tr><th>%s:</th><td><select name=\"%s\">",
                        papplClientGetLocString(client, attribute), attribute);
  for (const Choice& choice : choices) {
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", choice.keyword,
                          chosen == choice.value ? " selected" : "");
    escaped(client, keyword_text(client, attribute, choice.keyword));
    papplClientHTMLPuts(client, "</option>");
  }
  papplClientHTMLPuts(client, "</select></td></tr>\n");
}

// Draws the fields that read_standard_fields reads. The colour mode and the resolution are shown
// as plain text, without an input, so the form never sends them.
void standard_fields(pappl_client_t* client, pappl_printer_t* printer, const pappl_pr_driver_data_t& driver) {
  papplClientHTMLPrintf(client, "<tr><th>%s:</th><td><select name=\"media-source\">",
                        papplClientGetLocString(client, "media"));
  for (int i = 0; i < driver.num_source; ++i) {
    // The manual feed takes what is put in; it is no default.
    if (std::strcmp(driver.source[i], "manual") == 0) continue;
    // The default is recognised by its source and not by its size, so two sources loaded with the
    // same form are still told apart.
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", driver.source[i],
                          std::strcmp(driver.source[i], driver.media_default.source) == 0 ? " selected" : "");
    escaped(client, keyword_text(client, "media", driver.media_ready[i].size_name) + " (" +
                        keyword_text(client, "media-source", driver.source[i]) + ")");
    papplClientHTMLPuts(client, "</option>");
  }
  char media_path[256];
  papplPrinterGetPath(printer, "media", media_path, sizeof(media_path));
  papplClientHTMLPrintf(client, "</select> <a class=\"btn\" href=\"%s\">%s</a></td></tr>\n", media_path,
                        papplClientGetLocString(client, "Configure Media"));

  papplClientHTMLPrintf(client, "<tr><th>%s:</th><td>",
                        papplClientGetLocString(client, "orientation-requested"));
  for (const Choice& orientation : ORIENTATIONS) {
    papplClientHTMLPrintf(
        client, "<label><input type=\"radio\" name=\"orientation-requested\" value=\"%d\"%s> %s</label> ",
        orientation.value, driver.orient_default == orientation.value ? " checked" : "",
        papplClientGetLocString(client, orientation.keyword));
  }
  papplClientHTMLPrintf(client, "</td></tr>\n<tr><th>%s:</th><td>B&amp;W</td></tr>\n",
                        papplClientGetLocString(client, "print-color-mode"));

  papplClientHTMLPrintf(client, "<tr><th>%s:</th><td>", papplClientGetLocString(client, "print-quality"));
  // Counting works because the IPP values of draft, normal and high follow one another: 3, 4 and
  // 5.
  for (int quality = IPP_QUALITY_DRAFT; quality <= IPP_QUALITY_HIGH; ++quality) {
    const char* keyword = ippEnumString("print-quality", quality);
    papplClientHTMLPrintf(client, "<label><input type=\"radio\" name=\"print-quality\" value=\"%s\"%s> ",
                          keyword, driver.quality_default == quality ? " checked" : "");
    escaped(client, keyword_text(client, "print-quality", keyword));
    papplClientHTMLPuts(client, "</label> ");
  }
  papplClientHTMLPuts(client, "</td></tr>\n");

  select_field(client, "print-content-optimize", CONTENT, static_cast<int>(driver.content_default));
  select_field(client, "print-scaling", SCALING, static_cast<int>(driver.scaling_default));
  papplClientHTMLPrintf(client, "<tr><th>%s:</th><td>%ddpi</td></tr>\n",
                        papplClientGetLocString(client, "printer-resolution"), driver.x_default);
}

// The printer's tables in words, for the choice of quarndel-charset (the keywords are its values).
struct Words {
  const char* keyword;
  const char* words;
};
// A charset without a row here still appears in the form, under its bare keyword, because
// keyword_words falls back to that.
constexpr Words CHARSET_WORDS[] = {
    {"auto", "Chosen for the text"},
    {"pc437", "PC437: US English"},
    {"pc850", "PC850: Western European"},
    {"pc852", "PC852: Central European"},
    {"pc866", "PC866: Cyrillic"},
    {"pc857", "PC857: Turkish"},
    {"pc851", "PC851: Greek"},
    {"pc855", "PC855: Cyrillic, with Serbian and Macedonian"},
    {"pc860", "PC860: Portuguese"},
    {"pc861", "PC861: Icelandic"},
    {"pc863", "PC863: Canadian French"},
    {"pc865", "PC865: Nordic"},
    {"pc858", "PC858: Western European, with the euro sign"},
};

// A keyword of a layout setting as a user reads it: the tables in words, others as they are.
std::string keyword_words(const LayoutAttribute& attribute, const std::string& keyword) {
  // The string_view makes this a comparison of the characters; two plain char pointers would be
  // compared by address.
  if (std::string_view(attribute.name) != "quarndel-charset") return keyword;
  for (const Words& table : CHARSET_WORDS) {
    if (keyword == table.keyword) return table.words;
  }
  return keyword;
}

// The form's text for each layout setting, in the order of LAYOUT_ATTRIBUTES: the saved value,
// or what was sent when it was refused.
void layout_fields(pappl_client_t* client, const std::vector<std::string>& texts) {
  // `texts` must hold one entry for each attribute, in the table's order, as layout_texts builds
  // it; the index serves both.
  for (std::size_t i = 0; i < std::size(LAYOUT_ATTRIBUTES); ++i) {
    const LayoutAttribute& attribute = LAYOUT_ATTRIBUTES[i];
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s:</label></th><td>", attribute.name,
                          attribute.label);
    switch (attribute.syntax) {
      case Syntax::boolean:
        // A browser sends nothing for a box that is not ticked, so defaults_page has to read a
        // missing field as "false".
        papplClientHTMLPrintf(client, "<input type=\"checkbox\" id=\"%s\" name=\"%s\"%s>", attribute.name,
                              attribute.name, texts[i] == "true" ? " checked" : "");
        break;
      case Syntax::integer:
        // The limits only guide the browser. A value sent some other way is still checked by
        // check_layout_request when the form arrives.
        papplClientHTMLPrintf(client,
                              "<input type=\"number\" id=\"%s\" name=\"%s\" min=\"%d\" max=\"%d\" value=\"",
                              attribute.name, attribute.name, attribute.lower, attribute.upper);
        // The tag is sent in three parts so that the value can be escaped: after a refusal it is
        // whatever was sent, and a quote in it would otherwise end the attribute.
        escaped(client, texts[i]);
        papplClientHTMLPuts(client, "\">");
        break;
      case Syntax::keyword:
        papplClientHTMLPrintf(client, "<select id=\"%s\" name=\"%s\">", attribute.name, attribute.name);
        for (const std::string& keyword : attribute.keywords()) {
          // When a refused keyword is not in the list, no option is marked and the browser shows
          // the first one.
          papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", keyword.c_str(),
                                keyword == texts[i] ? " selected" : "");
          escaped(client, keyword_words(attribute, keyword));
          papplClientHTMLPuts(client, "</option>");
        }
        papplClientHTMLPuts(client, "</select>");
        break;
      case Syntax::text:
        papplClientHTMLPrintf(client, "<input type=\"text\" id=\"%s\" name=\"%s\" value=\"", attribute.name,
                              attribute.name);
        escaped(client, texts[i]);
        papplClientHTMLPuts(client, "\">");
        break;
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
  }
}

// The position in the result is the attribute's position in LAYOUT_ATTRIBUTES, on which
// layout_fields and the loop over the sent form rely.
std::vector<std::string> layout_texts(const Layout& layout) {
  std::vector<std::string> texts;
  for (const LayoutAttribute& attribute : LAYOUT_ATTRIBUTES)
    texts.push_back(layout_value_text(layout, attribute));
  return texts;
}

bool defaults_page(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  // On false PAPPL has already answered the client, with a login page or an error, so nothing more
  // may be sent. Returning true says that the request is dealt with.
  if (!papplClientHTMLAuthorize(client)) return true;
  pappl_pr_driver_data_t driver;
  // This is a working copy: what the form changes in it reaches the printer only through
  // papplPrinterSetDriverDefaults, while the page below is drawn from it either way.
  papplPrinterGetDriverData(printer, &driver);
  std::vector<std::string> texts = layout_texts(printer_layout(printer));
  std::string status;
  bool refused = false;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    // The form is read before it is validated because the session token that
    // papplClientIsValidForm compares is one of its fields.
    const int count = papplClientGetForm(client, &form);
    if (count == 0) {
      status = papplClientGetLocString(client, "Invalid form data.");
    } else if (!papplClientIsValidForm(client, count, form)) {
      status = papplClientGetLocString(client, "Invalid form submission.");
    } else {
      // Only the copy changes here. If the layout is refused below, these values are not saved
      // either, but the page shows them again as they were entered.
      read_standard_fields(count, form, driver);
      // The same check as Set-Printer-Attributes: every value in its range, and all of them
      // together a layout that fits.
      std::vector<std::pair<std::string, std::string>> supplied;
      for (std::size_t i = 0; i < std::size(LAYOUT_ATTRIBUTES); ++i) {
        const char* name = LAYOUT_ATTRIBUTES[i].name;
        const char* value = cupsGetOption(name, count, form);
        // Any value sent for a checkbox, such as a browser's "on", becomes "true", and a missing
        // one "false". So a boolean is supplied with every form, and leaving it out switches it
        // off.
        if (LAYOUT_ATTRIBUTES[i].syntax == Syntax::boolean) value = value ? "true" : "false";
        // A setting of another kind that was not sent stays out of the request and keeps its saved
        // value.
        if (!value) continue;
        supplied.emplace_back(name, value);
        // Set before the check, so that a refused form comes back with the user's own entries to
        // correct.
        texts[i] = value;
      }
      // The supplied values are checked against the saved layout, so a value that is fine by
      // itself can still be refused for what it does together with the others.
      const LayoutProblem problem = check_layout_request(printer_layout(printer), supplied);
      if (!problem.message.empty()) {
        status = "Not saved: " + problem.message + ".";
        refused = true;
      } else {
        cups_option_t* vendor = nullptr;
        int vendor_count = 0;
        // cupsAddOption copies both strings and may move the array, which is why it takes the
        // pointer's address and returns the new count.
        for (const auto& [name, value] : supplied)
          vendor_count = cupsAddOption(name.c_str(), value.c_str(), vendor_count, &vendor);
        status = papplClientGetLocString(client,
                                         papplPrinterSetDriverDefaults(printer, &driver, vendor_count, vendor)
                                             ? "Changes saved."
                                             : "Bad printer defaults.");
        cupsFreeOptions(vendor_count, vendor);
        // Read back from the printer, so that the fields show what is really stored, also when
        // PAPPL did not take the defaults.
        texts = layout_texts(printer_layout(printer));
      }
    }
    // The pointers from cupsGetOption lead into the form and end with it; `supplied` and `texts`
    // hold copies of their own.
    cupsFreeOptions(count, form);
  }

  // This sends the response's header as well as the top of the page, so the form has to be dealt
  // with before it.
  papplClientHTMLPrinterHeader(client, printer, "Printing Defaults", 0, nullptr, nullptr);
  if (!status.empty()) {
    papplClientHTMLPrintf(client, "<div class=\"banner%s\">", refused ? " error" : "");
    escaped(client, status);
    papplClientHTMLPuts(client, "</div>\n");
  }
  // PAPPL writes the session token into the form here; without it papplClientIsValidForm would
  // refuse the form when it is sent.
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
  standard_fields(client, printer, driver);
  papplClientHTMLPrintf(client, "<tr><th></th><td><b>%s</b></td></tr>\n", "Listings (text jobs)");
  layout_fields(client, texts);
  papplClientHTMLPrintf(client,
                        "<tr><th></th><td><input type=\"submit\" value=\"%s\"></td></tr>\n"
                        "</tbody></table></form>\n",
                        papplClientGetLocString(client, "Save Changes"));
  papplClientHTMLPrinterFooter(client);
  return true;
}

bool supplies_page(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  pappl_supply_t supplies[16];
  const int count = papplPrinterGetSupplies(printer, static_cast<int>(std::size(supplies)), supplies);
  papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
  papplClientHTMLPuts(client, "<table class=\"meter\" summary=\"Supplies\"><tbody>\n");
  for (int i = 0; i < count; ++i) {
    papplClientHTMLPuts(client, "<tr><th>");
    escaped(client, supplies[i].description);
    // A level outside 0 to 100 is no percentage and cannot be drawn as a bar, so a sentence takes
    // its place.
    if (supplies[i].level >= 0 && supplies[i].level <= 100) {
      // The bar is an empty span widened by its padding, which applies on the left and on the
      // right, hence half the level: 60 gives 30.0% on each side, 60% in all.
      papplClientHTMLPrintf(
          client,
          "</th><td colspan=\"4\"><span class=\"bar\" style=\"background: #222; padding: 0px %.1f%%;\" "
          "title=\"%d%%\"></span></td></tr>\n",
          supplies[i].level * 0.5, supplies[i].level);
    } else {
      papplClientHTMLPuts(client,
                          "</th><td colspan=\"4\">The printer does not report its level.</td></tr>\n");
    }
  }
  papplClientHTMLPuts(client, "</tbody></table>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

// What the security form asks for: the password now (when there is one), the new one twice.
struct PasswordForm {
  // Each pointer is null when the form lacks that field, and leads into the form's options, so
  // they must not be freed before the password is hashed.
  const char* current;
  const char* password;
  const char* again;
};

// Empty when the form's new password may be set; otherwise why not.
std::string refuse_password(pappl_system_t* system, const PasswordForm& form) {
  char stored[256];
  // No password is set when PAPPL gives none or an empty one; the current password is then not
  // asked for.
  const bool set = papplSystemGetPassword(system, stored, sizeof(stored)) && stored[0];
  if (set && !password_matches(system, form.current)) return "The current password is wrong.";
  // A missing field counts as a difference, which keeps a null pointer from strcmp and from
  // check_new_password.
  if (!form.password || !form.again || std::strcmp(form.password, form.again) != 0)
    return "The two new passwords differ.";
  // The rules for a good password are in check_new_password, whose empty result means here too
  // that nothing is wrong.
  return check_new_password(form.password);
}

// One name serves as the field's id, the label's target and the key that security_page looks up.
// The field starts empty even after a refusal, so passwords are never sent back to the browser.
void password_field(pappl_client_t* client, const char* name, const char* label) {
  papplClientHTMLPrintf(client,
                        "<tr><th><label for=\"%s\">%s:</label></th><td><input type=\"password\" id=\"%s\" "
                        "name=\"%s\" autocomplete=\"new-password\"></td></tr>\n",
                        name, label, name, name);
}

bool security_page(pappl_client_t* client, void* data) {
  auto* system = static_cast<pappl_system_t*>(data);
  if (!papplClientHTMLAuthorize(client)) return true;
  std::string status;
  bool refused = false;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    if (count == 0 || !papplClientIsValidForm(client, count, form)) {
      status = "Invalid form submission.";
      refused = true;
    } else {
      const PasswordForm entered{cupsGetOption("current_password", count, form),
                                 cupsGetOption("new_password", count, form),
                                 cupsGetOption("new_password2", count, form)};
      // The text is the reason for a refusal, and its being empty is the permission to go on.
      status = refuse_password(system, entered);
      refused = !status.empty();
      if (!refused) {
        char hash[256];
        // Without a salt given, PAPPL makes a new one, so the same password hashes differently
        // each time. Only the hash is handed on to be stored.
        papplSystemHashPassword(system, nullptr, entered.password, hash, sizeof(hash));
        papplSystemSetPassword(system, hash);
        status = "The administrator's password is set.";
      }
    }
    cupsFreeOptions(count, form);
  }
  // Asked after the POST is handled, so that a first password set just now already turns the page
  // into the one for changing it.
  char stored[256];
  const bool set = papplSystemGetPassword(system, stored, sizeof(stored)) && stored[0];
  // papplClientHTMLHeader writes only HTML, so the response is started here, which
  // papplClientHTMLPrinterHeader does by itself on the printer's pages. If that fails, there is
  // nobody to send the page to.
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return true;
  papplClientHTMLHeader(client, "Security", 0);
  papplClientHTMLPuts(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n");
  if (!status.empty()) {
    papplClientHTMLPrintf(client, "<div class=\"banner%s\">", refused ? " error" : "");
    escaped(client, status);
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLPrintf(client, "<h2 class=\"title\">%s</h2>\n",
                        set ? "Change the administrator's password" : "Set the administrator's password");
  papplClientHTMLPuts(
      client,
      "<p>The password guards the printer's settings and other users' jobs, on these pages "
      "and over IPP (as HTTP Basic, with any user name). Without one, only this machine "
      "may change them. <code>quarndel-printer-app passwd</code> sets it from a shell.</p>\n");
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
  // Shown under the same condition by which refuse_password demands it.
  if (set) password_field(client, "current_password", "Current password");
  password_field(client, "new_password", "New password");
  password_field(client, "new_password2", "New password again");
  papplClientHTMLPrintf(client,
                        "<tr><th></th><td>At least eight characters, with an upper-case and a lower-case "
                        "letter and a digit.</td></tr>\n"
                        "<tr><th></th><td><input type=\"submit\" value=\"%s\"></td></tr>\n"
                        "</tbody></table></form>\n",
                        set ? "Change the password" : "Set the password");
  papplClientHTMLPuts(client, "</div></div></div>\n");
  papplClientHTMLFooter(client);
  return true;
}

}  // namespace

// Puts `page` in the place of the one PAPPL has at this path of the printer. The old resource goes
// first, because PAPPL keeps the one it has when a path is added twice. The printer is passed on
// as the callback's data, so `page` must cast it back to pappl_printer_t.
void replace_page(pappl_printer_t* printer, const char* name, pappl_resource_cb_t page) {
  pappl_system_t* system = papplPrinterGetSystem(printer);
  char path[256];
  papplPrinterGetPath(printer, name, path, sizeof(path));
  papplSystemRemoveResource(system, path);
  papplSystemAddResourceCallback(system, path, "text/html", page, printer);
}

void add_system_pages(pappl_system_t* system) {
  // Added before PAPPL adds its own at the start of papplSystemRun, which then keeps this one.
  papplSystemAddResourceCallback(system, "/security", "text/html", security_page, system);
}

// Call this once the printer exists and PAPPL has added its own pages to it; a page that came
// later would find the path taken.
void add_web_pages(pappl_printer_t* printer) {
  add_job_pages(printer);
  replace_page(printer, "printing", defaults_page);
  replace_page(printer, "supplies", supplies_page);
  char jobs[256];
  papplPrinterGetPath(printer, "jobs", jobs, sizeof(jobs));
  // The two flags show the link both in the printer's navigation and beside its status.
  papplPrinterAddLink(printer, "Jobs", jobs, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}

}  // namespace quarndel::printer_app
