// SPDX-License-Identifier: Apache-2.0
// The administrator's password, as PAPPL stores it.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// Whether `password` is the one whose hash the system keeps (false when none is set).
// PAPPL 1.3.1's papplSystemHashPassword takes the salt of a stored "NONCE~HASH" up to a ':',
// which it does not hold, so the whole of it becomes the nonce and a password hashed against
// the stored one never matches it: the web's login, its security page and every check by
// rehashing refuse the right password. Here the nonce is handed over as "NONCE:~", which that
// reading cuts back to NONCE. Still needed while papplSystemHashPassword(system, stored,
// password) differs from `stored` for the password that made it (PAPPL 1.4.8 mends it, and
// would read "NONCE:~" as the nonce "NONCE:").
bool password_matches(pappl_system_t* system, const char* password);

}  // namespace quarndel::printer_app
