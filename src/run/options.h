// SPDX-License-Identifier: Apache-2.0
// The option strings that change the settings of a run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/settings.h"

namespace quarndel {

struct RunState;

// Gives option letter `letter` (m, g, w, t or f) its number, or with none its default, as an
// option string does, checked against the settings the letters before it left. `notices` gets
// what the letter tells the user ("Default margin restored", a width narrowed to fit). Returns
// false when the letter refuses the number, with the reason in `reason` as the command line
// gives it after its "ERROR: " ("Tabs too wide"); the setting then holds what the letter puts
// in the number's place. Any other letter changes nothing.
bool set_option_number(PrintSettings& settings, char letter, std::optional<int> number,
                       std::vector<std::string>& notices, std::string* reason);

// Applies one option string ("-va", "/m10w70pCON:", or the value of QDELOPTS).
void parse_options(RunState& s, std::string_view text);

}  // namespace quarndel
