// SPDX-License-Identifier: Apache-2.0
#include "printer_app/admin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <thread>

#include "printer_app/app_state.h"
#include "printer_app/standalone_options.h"

namespace quarndel::printer_app {

namespace {

// How long the command waits for a server to take the password.
constexpr auto TAKE_WAIT = std::chrono::seconds(5);
// With a wait of five seconds this allows about fifty looks at the file before run_passwd gives
// up.
constexpr auto TAKE_POLL = std::chrono::milliseconds(100);

// run_passwd writes this path and take_new_password reads it, so both must be given the same state
// folder for a password to be handed over.
std::string password_file(const std::string& state_dir) {
  return state_dir + "/" + APP_NAME + ".password";
}

// A hash as papplSystemHashPassword makes it: a nonce, '~', a hash, in hexadecimal.
bool looks_like_hash(std::string_view text) {
  const std::size_t tilde = text.find('~');
  // Both sides of the tilde must be non-empty: "~ab" fails at position 0, and "ab~" because 2 + 1
  // equals its size. An empty text has no tilde and fails too, which is how run_passwd notices
  // that hash_password returned nothing.
  if (tilde == 0 || tilde == std::string_view::npos || tilde + 1 == text.size() || text.size() > 200)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A second tilde is refused here, not being a hexadecimal digit.
    if (i != tilde && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// One line of standard input, without its line end; without echo on a terminal.
bool read_line(const char* prompt, std::string& line) {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fputs(prompt, stderr);
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the echo went off
    // do not become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  // Runs whether or not a line was read, so the end of input also leaves the terminal echoing.
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  }
  // Input with CR LF line ends would otherwise add an invisible character to the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return got;
}

// The hash of the password with a fresh nonce, by PAPPL's own function.
std::string hash_password(const std::string& password, const std::string& state_dir) {
  // The system object serves only the hash call and is deleted before the return.
  pappl_system_t* system = papplSystemCreate(PAPPL_SOPTIONS_NONE, APP_NAME, 0, nullptr, state_dir.c_str(),
                                             "-", PAPPL_LOGLEVEL_FATAL, nullptr, false);
  if (!system) return {};
  char hash[256];
  papplSystemHashPassword(system, nullptr, password.c_str(), hash, sizeof(hash));
  papplSystemDelete(system);
  return hash;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s passwd: %s\n", APP_NAME, message.c_str());
  return 1;
}

}  // namespace

// Returns an empty string for an acceptable password, otherwise the message to show. The length is
// counted in bytes: "Abcdefg1" just passes with eight.
std::string check_new_password(const std::string& password) {
  bool lower = false, upper = false, digit = false;
  for (const char c : password) {
    const unsigned char byte = static_cast<unsigned char>(c);
    lower = lower || std::islower(byte);
    upper = upper || std::isupper(byte);
    digit = digit || std::isdigit(byte);
  }
  if (password.size() < 8 || !lower || !upper || !digit) {
    return "A password has at least eight characters, among them an upper-case letter, a lower-case "
           "letter and a digit.";
  }
  return {};
}

int run_passwd(int argc, char** argv) {
  std::string state_dir;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    // The prefix is 12 characters long, so "--state-dir=" without a value is reported as an
    // unknown argument instead of selecting the default folder. When the option is repeated, the
    // last one counts.
    if (argument.starts_with("--state-dir=") && argument.size() > 12) {
      state_dir = argument.substr(12);
    } else {
      return fail("unknown argument \"" + std::string(argument) + "\"\nUsage: " + APP_NAME +
                  " passwd [--state-dir=DIR]");
    }
  }
  if (state_dir.empty())
    state_dir = default_state_dir(getuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  struct stat info {};
  if (stat(state_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return fail("no state folder " + state_dir + " (the printer application's --state-dir)");

  std::string password, again;
  if (!read_line("New password for the administrator: ", password))
    return fail("no password on standard input");
  // Only a terminal is asked twice; piped input needs just one line.
  if (isatty(STDIN_FILENO) && (!read_line("The same again: ", again) || again != password))
    return fail("the two passwords differ");
  if (const std::string problem = check_new_password(password); !problem.empty()) return fail(problem);
  const std::string hash = hash_password(password, state_dir);
  if (!looks_like_hash(hash)) return fail("the password cannot be hashed");

  // Written whole under another name, readable by the owner alone, then put in place.
  const std::string path = password_file(state_dir);
  // The temporary name is in the same folder, so the rename replaces the file in one step and a
  // reader never finds a half-written hash.
  const std::string next = path + ".new";
  const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string line = hash + "\n";
  const bool written = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // The order matters: close is skipped without a descriptor but runs even after a short write,
  // and the rename happens only when everything before it succeeded.
  if (fd < 0 || close(fd) != 0 || !written || std::rename(next.c_str(), path.c_str()) != 0) {
    unlink(next.c_str());
    return fail("cannot write " + path + ": " + std::strerror(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + TAKE_WAIT;
  // take_new_password unlinks the file when it reads it, so its disappearance is the sign that a
  // server took it.
  while (access(path.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(TAKE_POLL);
  if (access(path.c_str(), F_OK) != 0) {
    std::printf("The administrator's password is set.\n");
  } else {
    // Running out of time is not a failure: the file stays in place for a later start, and the
    // status is still 0.
    std::printf(
        "The administrator's password is set from the next start of the printer application "
        "with the state folder %s.\n",
        state_dir.c_str());
  }
  return 0;
}

// Returns the waiting hash once, or an empty string when there is no file or its content is
// refused.
std::string take_new_password(pappl_system_t* system, const std::string& state_dir) {
  const std::string path = password_file(state_dir);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char text[256];
  const ssize_t got = read(fd, text, sizeof(text) - 1);
  close(fd);
  // Removed before the content is checked, so a malformed file is logged once and not met again.
  unlink(path.c_str());
  // The buffer is not null-terminated, so the view takes its length from read; a failed read gives
  // an empty view, which is refused below.
  std::string_view hash(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.remove_suffix(1);
  if (!looks_like_hash(hash)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s holds no password hash; the password stays as it was.",
             path.c_str());
    return {};
  }
  return std::string(hash);
}

// Expects the hash that take_new_password returns, not the password itself.
void set_password_hash(pappl_system_t* system, const std::string& hash) {
  papplSystemSetPassword(system, hash.c_str());
  papplLog(system, PAPPL_LOGLEVEL_INFO, "The administrator's password is set (by the passwd command).");
}

}  // namespace quarndel::printer_app
