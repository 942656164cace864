#include "run/run_state.h"

namespace quarndel {

void write_text(RunState& s, std::string_view text) {
  s.console->write(text);
  s.console->flush();
}

void write_line(RunState& s, std::string_view text) {
  s.console->write(text);
  s.console->put('\n');
  s.console->flush();
}

}  // namespace quarndel
