// SPDX-License-Identifier: Apache-2.0
// The option strings that change the settings of a run.
#pragma once

#include <string_view>

#include "page/settings.h"

namespace quarndel {

struct RunState;

// Applies one option string ("-va", "/m10w70pCON:", or the value of QDELOPTS).
void parse_options(RunState& s, std::string_view text);

}  // namespace quarndel
