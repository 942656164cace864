// SPDX-License-Identifier: Apache-2.0
// The administrator's password: the rule that a new one meets, the `passwd` command that sets
// one without a browser, and the file through which it reaches a server. Only its hash is
// ever stored.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace quarndel::printer_app {

// Empty when the password may be the administrator's; otherwise why not (the rule of PAPPL's
// own security page: eight characters or more, an upper-case and a lower-case letter, a digit).
std::string check_new_password(const std::string& password);

// `quarndel-printer-app passwd [--state-dir=DIR]`: reads the new password from standard input
// (twice, without echo, from a terminal) and leaves its hash for the server of the state
// folder, which takes it within seconds, or at its next start.
int run_passwd(int argc, char** argv);

// For a server: the hash of the password that `passwd` left in the state folder, which is
// taken away; empty when there is none.
std::string take_new_password(pappl_system_t* system, const std::string& state_dir);

// Makes the hash the administrator's password.
void set_password_hash(pappl_system_t* system, const std::string& hash);

}  // namespace quarndel::printer_app
