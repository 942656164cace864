// SPDX-License-Identifier: Apache-2.0
// How the text is read and which of the printer's tables prints it: the values of --encoding and
// --charset, which the printer application's job attributes take too.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace quarndel {

// Sets how the text is read: "utf-8", "raw", "auto" (each file in the encoding its first block
// looks like), or any encoding that iconv reads with every control byte as itself ("latin1",
// "cp1251", "koi8-r"). False when the name is refused; `reason` then says why, to follow the
// option's name ("is utf-8, raw or ...").
bool set_encoding(RunOptions& options, std::string_view name, std::string& reason);

// Sets the printer's table: "auto" or a table's name ("PC866", "cp852", "437"). False when the
// name is refused, with `reason` as for set_encoding ("is auto or one of PC437, ...").
bool set_charset(RunOptions& options, std::string_view name, std::string& reason);

// Why --charset does nothing where the text is read as its bytes (--encoding=raw, or the C locale
// without --encoding), which print through the printer's own table; else empty.
std::string charset_notice(const RunOptions& options);

}  // namespace quarndel
