// SPDX-License-Identifier: Apache-2.0
// An output opened through the file system: a regular file, a device or a FIFO.
//
// A regular file gets a whole printout or stays as it was. The printout is written to a
// temporary file beside it (its name with ".quarndel-part" after it), which takes the file's
// name when the printout is complete; a printout that ends by an error or a stopping signal
// leaves nothing but the old file behind. The temporary is also what tells the runs apart: a run
// holds it, and the file it replaces, under an exclusive lock, so that a second run for the same
// file is refused rather than writing it at the same time; one name tells a run that is writing
// it from one that was killed (whose temporary is taken over).
//
// Devices and FIFOs are written in place, and so is a regular file that cannot be replaced whole
// with what it is: its folder takes no new file, or it belongs to another user or group.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace quarndel {

inline constexpr char TEMPORARY_ENDING[] = ".quarndel-part";

enum class FileOpen {
  opened,
  failed,         // `error_number` says why
  is_an_input,    // a regular file that one of the inputs names: nothing was touched
  in_use,         // another run holds the file, or its temporary, under its lock
  in_the_way,     // something that is no run's temporary stands at the temporary's name
  dangling_link,  // a symbolic link to a name where nothing stands (`path`): not followed to make it
};

// What became of the file when the output was closed.
enum class FileEnd {
  open,
  written,         // the printout took the file's name, or was written in place
  left_as_it_was,  // the printout was dropped; the old file is untouched
  not_made,        // the printout was dropped, and there was no file before
};

struct FileOutput {
  FileOutput();
  ~FileOutput();  // drops a printout that was neither kept nor dropped
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  int fd = -1;            // what the printout is written to: the temporary, or the file itself
  bool regular = false;   // a regular file, not a device or a FIFO
  bool replaces = false;  // written to `temporary`, which takes the name `path` when complete
  bool existed = false;   // a file stood at `path` when the output was opened
  std::string path;       // the file the printout becomes: the name, or the target of its links
  std::string temporary;  // while it is written, when it replaces
  int error_number = 0;   // why the output could not be opened
  FileEnd end = FileEnd::open;

  struct Held;  // the old file under its lock, and the thread that takes the stopping signals
  std::unique_ptr<Held> held;
};

// Opens the output `name`: a device or a FIFO as it is, a regular file through its temporary.
// A regular file that one of `inputs` names ("-" is standard input), through whatever link or
// spelling, is refused untouched.
FileOpen open_file_output(FileOutput& file, const std::string& name, const std::vector<std::string>& inputs);

// While the temporary is written, the stopping signals (SIGINT, SIGTERM, SIGHUP, those not
// ignored) are taken by a thread of the output's own: it removes the temporary, writes "Stopped
// (SIGNAL): " and `notice` as a line to `notice_fd` (unless `notice` is empty), and ends the
// process by the same signal. Nothing is done for a file written in place. Every other thread,
// and a child process that inherits the caller's signal mask, keeps them blocked meanwhile.
void take_stopping_signals(FileOutput& file, int notice_fd, const std::string& notice);

// The printout complete: the temporary takes the file's name. Returns 0, or the errno of the
// rename, which drops the printout as drop_file_output does. Closes every descriptor.
int keep_file_output(FileOutput& file);
// The printout dropped: the temporary is removed and the old file left as it was (a file written
// in place keeps what was written). Closes every descriptor.
void drop_file_output(FileOutput& file);

// Whether the open descriptor `fd` is a regular file that one of `inputs` names. Devices, pipes
// and the like are never the same file as an input.
bool is_one_of(int fd, const std::vector<std::string>& inputs);

// Whether the two open descriptors reach the same file, FIFO, pipe or socket: bytes written to
// one land among those written to the other. Character devices (a terminal, /dev/null) take
// bytes from both as they come, and count as shared by none.
bool same_channel(int fd, int other_fd);
// The same for the file that `name` opens (through any link, /dev/stdout and /dev/fd/N
// included); false when it does not exist.
bool same_channel(const std::string& name, int fd);

}  // namespace quarndel
