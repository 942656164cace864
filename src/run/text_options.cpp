// SPDX-License-Identifier: Apache-2.0
#include "run/text_options.h"

#include "interp/iconv_decoder.h"
#include "printer/charset.h"

namespace quarndel {

namespace {

// Turns the values of --encoding and --charset into fields of RunOptions, and words the reason
// when a name is refused. Both setters compare their fixed names without regard to ASCII case, so
// "UTF-8" equals "utf-8", while bytes outside A to Z must match exactly. charset_notice reads the
// fields they leave, so it tells the final state only once both options have been applied.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool set_encoding(RunOptions& options, std::string_view name, std::string& reason) {
  if (same_letters(name, "utf-8") || same_letters(name, "utf8")) {
    options.encoding = Encoding::utf8;
  } else if (same_letters(name, "raw")) {
    options.encoding = Encoding::raw;
  } else if (same_letters(name, "auto")) {
    options.encoding = Encoding::detected;
  } else {
    // Only names that match none of the fixed words get here; a refusal returns before any field
    // of the options changes, so an earlier choice stands.
    switch (check_encoding(name)) {
      case EncodingCheck::usable: break;
      case EncodingCheck::unknown:
        reason = "is utf-8, raw, auto or an encoding that iconv knows (iconv -l lists them), not \"" +
                 std::string(name) + "\"";
        return false;
      case EncodingCheck::controls_differ:
        reason = "takes no \"" + std::string(name) +
                 "\": its line ends and ESC/P commands are not bytes of their own";
        return false;
    }
    options.encoding = Encoding::iconv;
    options.iconv_encoding = std::string(name);
  }
  // Cleared on every accepted name, "utf-8" included, so the fallback to raw bytes for a locale's
  // UTF-8 no longer applies.
  options.encoding_from_locale = false;
  options.encoding_given = true;
  return true;
}

bool set_charset(RunOptions& options, std::string_view name, std::string& reason) {
  // Set before the name is checked, so it stays true even after a refusal.
  options.charset_given = true;
  if (same_letters(name, "auto")) {
    options.choose_code_page = true;
    return true;
  }
  const std::optional<CodePage> page = code_page_named(name);
  if (!page) {
    reason = "is auto or one of";
    for (CodePage table : AUTO_ORDER) reason += std::string(" ") + code_page_name(table) + ",";
    reason += " not \"" + std::string(name) + "\"";
    return false;
  }
  options.code_page = *page;
  // Undoes an earlier "auto": with "auto" and then "PC866", the named table wins.
  options.choose_code_page = false;
  return true;
}

std::string charset_notice(const RunOptions& options) {
  // Every encoding but raw prints through the chosen table, so there is nothing to report.
  if (options.encoding != Encoding::raw || !options.charset_given) return "";
  const std::string charset =
      "--charset=" + std::string(options.choose_code_page ? "auto" : code_page_name(options.code_page));
  if (options.encoding_given) {
    return charset +
           " does not apply with --encoding=raw, which prints the text's bytes as they are, through the "
           "printer's own table";
  }
  return charset +
         " does not apply: the locale reads the text as its bytes (--encoding=utf-8, or another encoding, "
         "reads it as characters)";
}

}  // namespace quarndel
