// SPDX-License-Identifier: Apache-2.0
#include "printer_app/pappl/password.h"

#include <cstring>
#include <string>

namespace quarndel::printer_app {

bool password_matches(pappl_system_t* system, const char* password) {
  char stored[256];
  if (!password || !papplSystemGetPassword(system, stored, sizeof(stored)) || !stored[0]) return false;
  const char* tilde = std::strchr(stored, '~');
  if (!tilde) return false;
  const std::string salt = std::string(stored, static_cast<std::size_t>(tilde - stored)) + ":~";
  char hashed[256];
  papplSystemHashPassword(system, salt.c_str(), password, hashed, sizeof(hashed));
  // Both are hashes of the same length; the comparison takes the same time for any password.
  const std::size_t length = std::strlen(stored);
  if (std::strlen(hashed) != length) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(stored[i] ^ hashed[i]);
  return difference == 0;
}

}  // namespace quarndel::printer_app
