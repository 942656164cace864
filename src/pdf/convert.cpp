// SPDX-License-Identifier: Apache-2.0
#include "pdf/convert.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "help_text.h"
#include "pdf/reader.h"
#include "run/command_line.h"

namespace quarndel::pdf {

namespace {

// Turns the chosen pages of one PDF into a single printer stream. run_pdf fills a PdfOptions
// through read_pdf_options, whose option table also makes the help text, then opens the document
// and the output. Each page is read and planned as text, what the plan leaves over is rendered
// into bands, and decide_page picks the form: text with those bands, or the whole page rendered
// again as bit images. One StreamState runs through the pages to record what text pages have set
// in the printer, and it must be reset whenever the printer is.
constexpr char USAGE_HEAD[] =
    "Usage: quarndel-pdf [OPTIONS] FILE.pdf\n"
    "Turn a PDF document into the ESC/P stream of a dot-matrix printer: the text of each\n"
    "text-like page in the printer's own fonts, where the PDF places it, with its rules and\n"
    "pictures as bit images; other pages as bit images alone. FILE - is standard input.\n"
    "\n";

constexpr std::string_view VERSION = "quarndel-pdf " QUARNDEL_VERSION "\n";

// A page beyond these is cut to them, as the printer application's PDF path cuts it.
constexpr int MAX_PAGE_INCHES_WIDE = 16;
constexpr int MAX_PAGE_INCHES_LONG = 24;
// The longest form the printer is set to.
constexpr int MAX_FORM_360 = 22 * UNITS_PER_INCH;

// A new option needs an enumerator here, a row in option_entries and a case in apply.
enum class Option { output, pages, mode, quality, driver, explain, frames, help, version };

// A letter of 0 means the option has only its long name; a null value means it takes no argument.
// Both the parser and the help text follow these two marks.
struct OptionEntry {
  const char* name;
  char letter;
  const char* value;
  Option option;
  const char* help;
};

constexpr OptionEntry option_entries[] = {
    {"output", 'o', "FILE", Option::output, "write the stream to FILE (- or without it: standard output)"},
    {"pages", 0, "RANGE", Option::pages, "only these pages: A-B, A, A-, -B or a list (3-4,9)"},
    {"mode", 0, "MODE", Option::mode,
     "auto: each page as text when it is text-like (the default);\n"
     "text: every page as text; image: every page as bit images"},
    {"quality", 0, "Q", Option::quality, "letter (letter quality, the default) or draft"},
    {"driver", 0, "NAME", Option::driver,
     "escp2-24pin (24-pin ESC/P 2, the default) or escp-9pin (9-pin ESC/P)"},
    {"explain", 0, nullptr, Option::explain, "say on standard error how each page prints, and why"},
    {"frames", 0, nullptr, Option::frames,
     "for a program that sends the stream on (quarndel-printer-app): each\n"
     "page after a line \"page N LENGTH\", without the ESC @ at the start\n"
     "and the end"},
    {"help", 'h', nullptr, Option::help, "show this help and exit"},
    {"version", 'V', nullptr, Option::version, "show the version and exit"},
};

constexpr std::size_t HELP_COLUMN = 21;
// Above the range of a char, so an option without a letter cannot collide with a letter or with
// getopt's own '?' and ':'. Option::pages, enumerator 1, becomes 0x101.
constexpr int FIRST_GETOPT_VALUE = 0x100;

int getopt_value(const OptionEntry& entry) {
  return entry.letter != 0 ? entry.letter : FIRST_GETOPT_VALUE + static_cast<int>(entry.option);
}

// Stores one parsed option. The value is empty for options that take none. On false the error text
// is set and the caller stops, so options may be left partly filled.
bool apply(PdfOptions& options, Option option, std::string_view value, std::string& error) {
  switch (option) {
    case Option::output:
      options.output = std::string(value);
      // The comma expression runs only for an empty value: it sets the message and yields false.
      return !value.empty() || (error = "-o needs a file name", false);
    case Option::pages:
      if (!parse_sheet_ranges(value, options.pages)) {
        error = "--pages takes A-B, A, A-, -B or a list of them, not \"" + std::string(value) + "\"";
        return false;
      }
      return true;
    case Option::mode:
      if (value == "auto")
        options.mode = Mode::automatic;
      else if (value == "text")
        options.mode = Mode::text;
      else if (value == "image")
        options.mode = Mode::image;
      else {
        error = "--mode takes auto, text or image, not \"" + std::string(value) + "\"";
        return false;
      }
      return true;
    case Option::quality:
      if (value == "letter")
        options.quality = Quality::letter;
      else if (value == "draft")
        options.quality = Quality::draft;
      else {
        error = "--quality takes letter or draft, not \"" + std::string(value) + "\"";
        return false;
      }
      return true;
    case Option::driver:
      if (value == "escp2-24pin")
        options.printer = ESCP2_24_PIN;
      else if (value == "escp-9pin")
        options.printer = ESCP_9_PIN;
      else {
        error = "--driver takes escp2-24pin or escp-9pin, not \"" + std::string(value) + "\"";
        return false;
      }
      return true;
    case Option::explain: options.explain = true; return true;
    case Option::frames: options.frames = true; return true;
    case Option::help: options.help = true; return true;
    case Option::version: options.version = true; return true;
  }
  // Each enumerator returns inside the switch; this line serves only the compiler's check for a
  // return value.
  return true;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 4 of 10
// bytes are taken, the next call asks for the remaining 6. An empty string succeeds without a
// call.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte was written is no failure; the same bytes are tried again.
    if (wrote < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, since going on without progress could loop forever.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The glyphs the renderer leaves out: those the plan prints as text (a ligature only when all
// its characters are), by the reader's count of the glyphs drawn.
std::vector<bool> hidden_glyphs(const PageText& page, const PagePlan& plan) {
  // The plan's indices point into this page's glyphs, so both arguments must come from the same
  // page.
  std::vector<bool> picture(page.glyphs.size(), false);
  for (std::size_t i : plan.picture_glyphs) picture[i] = true;
  int draws = 0;
  // Several glyphs may share one draw index, so the size comes from the highest index, not from
  // the number of glyphs. A page without glyphs gives an empty list.
  for (const Glyph& g : page.glyphs) draws = std::max(draws, g.draw_index + 1);
  // Starts with all draws hidden; a single glyph that must stay in the picture brings its draw
  // back. If a ligature at draw 7 stands for two characters and only one prints as text, hidden[7]
  // becomes false and the whole ligature is rendered.
  std::vector<bool> hidden(static_cast<std::size_t>(draws), true);
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const Glyph& g = page.glyphs[i];
    const bool drawn_as_text = !picture[i] && g.render != RenderMode::clip;
    if (!drawn_as_text) hidden[static_cast<std::size_t>(g.draw_index)] = false;
  }
  return hidden;
}

// Whether anything remains to be rendered beside the text; when not, the page needs no rendering
// for its bands.
bool has_marks(const PagePlan& plan, const PageMarks& marks) {
  return !plan.picture_glyphs.empty() || !marks.boxes.empty();
}

// The page through a BitImagePage: its bytes, or with `bands` its bands alone.
void print_grey(const GreyPage& grey, const BitImageMode& mode, std::string& out,
                std::vector<ImageBand>* bands, std::vector<int> aligned_tops = {}) {
  BitImagePage page(mode, {grey.width, grey.height, mode.x_dpi, mode.y_dpi, false}, out, bands,
                    std::move(aligned_tops));
  // Rows are stepped by the stride, which may be larger than the width, and handed over from top
  // to bottom.
  for (int y = 0; y < grey.height; ++y)
    page.add_line(grey.pixels.data() + static_cast<std::size_t>(y) * grey.stride);
  page.finish();
}

// Whether the output `fd` is the document's own file, by device and inode: another spelling of its
// name, a link, or standard output redirected onto it. Standard input is read whole before
// anything is written, so it may be the output.
bool is_the_input(int fd, const std::string& input) {
  struct stat document {};
  struct stat output {};
  // Only a regular file counts, so a terminal or device used at both ends is not refused. If the
  // input's name cannot be looked up, the answer is false.
  return input != "-" && ::stat(input.c_str(), &document) == 0 && S_ISREG(document.st_mode) &&
         ::fstat(fd, &output) == 0 && document.st_dev == output.st_dev && document.st_ino == output.st_ino;
}

}  // namespace

std::string pdf_usage() {
  std::string text = USAGE_HEAD;
  for (const OptionEntry& entry : option_entries) {
    // Both prefixes are six characters long, so the long names line up: "-o, --output=FILE" above
    // "    --pages=RANGE".
    std::string usage = entry.letter != 0 ? std::string("-") + entry.letter + ", --" : "    --";
    usage += entry.name;
    if (entry.value != nullptr) usage += std::string("=") + entry.value;
    add_option_help(text, usage, entry.help, HELP_COLUMN);
  }
  text +=
      "\nExit status: 0 when the stream was written whole, 1 when the document or the output\n"
      "failed, 2 for a command line that is no use or an output that is the input.\n";
  return text;
}

bool read_pdf_options(int argc, char** argv, PdfOptions& options, std::string& error) {
  std::vector<option> longs;
  // The leading colon makes getopt return ':' for a missing value, apart from '?' for other
  // errors. With the present table the string becomes ":o:hV".
  std::string shorts = ":";
  for (const OptionEntry& entry : option_entries) {
    longs.push_back(
        {entry.name, entry.value ? required_argument : no_argument, nullptr, getopt_value(entry)});
    if (entry.letter != 0) {
      shorts += entry.letter;
      if (entry.value) shorts += ':';
    }
  }
  // getopt_long finds the end of the list by this entry of zeros.
  longs.push_back({nullptr, 0, nullptr, 0});
  // getopt prints nothing itself; the message goes back to the caller in error.
  opterr = 0;
  // The scan position is global to the process, so it is set back to the first argument for each
  // call.
  optind = 1;
  int c = 0;
  while ((c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
    if (c == '?' || c == ':') {
      const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      error = (optopt != 0 && c == ':') || (optopt != 0 && std::strchr(shorts.c_str(), optopt))
                  ? "option " + given + " needs a value"
                  : "unknown option " + given;
      return false;
    }
    const auto entry = std::find_if(std::begin(option_entries), std::end(option_entries),
                                    [&](const OptionEntry& e) { return getopt_value(e) == c; });
    if (entry == std::end(option_entries)) return false;
    // optarg is null for an option without a value, and a string_view must not be made from null.
    if (!apply(options, entry->option, optarg ? optarg : "", error)) return false;
  }
  // Help and version need no file, so the count of operands is not checked for them. A bad option
  // before or after them has already failed above.
  if (options.help || options.version) return true;
  if (argc - optind != 1) {
    error = argc - optind == 0 ? "a PDF file is needed" : "only one PDF file at a time";
    return false;
  }
  options.input = argv[optind];
  return true;
}

int run_pdf(int argc, char** argv) {
  PdfOptions options;
  std::string error;
  if (!read_pdf_options(argc, argv, options, error)) {
    std::fprintf(stderr, "quarndel-pdf: %s\nTry 'quarndel-pdf --help' for more information.\n",
                 error.c_str());
    return 2;
  }
  // Help wins when both help and version are asked for.
  if (options.help) return write_all(STDOUT_FILENO, pdf_usage()) ? 0 : 1;
  if (options.version) return write_all(STDOUT_FILENO, std::string(VERSION)) ? 0 : 1;

  PdfDocument document;
  std::string why;
  // Standard input ("-") is copied to a file of its own first: poppler reads a document out of
  // order, which a pipe cannot do.
  std::FILE* copy = nullptr;
  std::string path = options.input;
  if (path == "-") {
    copy = std::tmpfile();
    char block[1 << 16];
    std::size_t got = 0;
    while (copy && (got = std::fread(block, 1, sizeof(block), stdin)) > 0) {
      if (std::fwrite(block, 1, got, copy) != got) break;
    }
    // The flush puts the buffered bytes into the file before it is opened a second time by path.
    if (!copy || std::ferror(stdin) || std::fflush(copy) != 0) {
      std::fprintf(stderr, "quarndel-pdf: cannot read standard input (%s)\n", std::strerror(errno));
      if (copy) std::fclose(copy);
      return 1;
    }
    // Opening this path on Linux gives a new descriptor that starts at offset 0, so the copy needs
    // no rewind. The copy must stay open while the document is read, since tmpfile leaves no other
    // name to reach it by.
    path = "/proc/self/fd/" + std::to_string(fileno(copy));
  }
  const std::string name = options.input == "-" ? "(standard input)" : options.input;
  const bool opened = document.open(path, why);
  if (!opened) {
    std::fprintf(stderr, "quarndel-pdf: %s %s\n", name.c_str(), why.c_str());
    if (copy) std::fclose(copy);
    return 1;
  }
  int fd = STDOUT_FILENO;
  if (options.output != "-") {
    // Emptied only once it is known to be no input.
    fd = open(options.output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::fprintf(stderr, "quarndel-pdf: cannot open %s for output (%s)\n", options.output.c_str(),
                   std::strerror(errno));
      if (copy) std::fclose(copy);
      return 1;
    }
  }
  // Also checked for standard output, which the shell may have redirected onto the document.
  if (is_the_input(fd, options.input)) {
    std::fprintf(stderr, "quarndel-pdf: the output '%s' would overwrite the input\n", options.output.c_str());
    if (fd != STDOUT_FILENO) close(fd);
    return 2;
  }
  // Only a regular file with contents is cut to nothing: ftruncate would fail on a printer device
  // or a pipe. Standard output is left as it is, so output appended by the shell keeps what came
  // before.
  struct stat output_file {};
  if (fd != STDOUT_FILENO && fstat(fd, &output_file) == 0 && S_ISREG(output_file.st_mode) &&
      output_file.st_size > 0 && ftruncate(fd, 0) != 0) {
    std::fprintf(stderr, "quarndel-pdf: cannot open %s for output (%s)\n", options.output.c_str(),
                 std::strerror(errno));
    close(fd);
    if (copy) std::fclose(copy);
    return 1;
  }
  const BitImageMode& mode = options.printer;
  // The limits are in dots of the chosen printer: at 180 dots per inch, 16 inches are 2880
  // columns.
  const int max_width = MAX_PAGE_INCHES_WIDE * mode.x_dpi;
  const int max_height = MAX_PAGE_INCHES_LONG * mode.y_dpi;
  StreamState state;
  // With frames the program that receives the pages sends the printer reset itself, so the stream
  // starts empty.
  std::string out = options.frames ? std::string() : job_start_bytes();
  bool ok = true;
  // Page numbers start at 1. The first failed write ends the loop.
  for (int number = 1; ok && number <= document.pages(); ++number) {
    if (!sheet_selected(options.pages, number)) continue;
    PageContent content = document.read_page(number);
    // The second value is the height of one dot row in units of 1/360 inch: 360 / 180 = 2 at 180
    // rows per inch.
    const PagePlan plan = plan_page(content.text, {mode.escp2, UNITS_PER_INCH / mode.y_dpi});
    std::vector<ImageBand> bands;
    GreyPage picture;
    // This render leaves out the glyphs that print as text, so its bands hold only the rest of the
    // page. With --mode=image the bands would not be used.
    if (options.mode != Mode::image && has_marks(plan, content.marks)) {
      picture = document.render_page(number, mode.x_dpi, mode.y_dpi, max_width, max_height,
                                     hidden_glyphs(content.text, plan));
      std::vector<int> tops;
      for (const TextPass& pass : plan.passes) tops.push_back(pass_row(pass.y, mode));
      // unique drops only equal neighbours, so this relies on the plan listing its passes down the
      // page.
      tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
      std::string unused;
      print_grey(picture, mode, unused, &bands, std::move(tops));
    }
    // Comes after the bands are made, because their number and printing time enter into the
    // decision.
    const PageDecision decision =
        decide_page(content.text, content.marks, plan, bands, mode, options.quality, options.mode);
    if (options.explain) {
      std::fprintf(stderr, "quarndel-pdf: page %d: %s: %s\n", number, decision.text ? "text" : "picture",
                   decision.reason.c_str());
    }
    if (decision.text) {
      // Points become units of 1/360 inch: a height of 792 points gives 792 x 360 / 72 = 3960. The
      // clamp keeps the form length at 1 or more and at no more than 22 inches, 7920 units.
      const int length =
          std::clamp(static_cast<int>(std::lround(content.text.height * UNITS_PER_INCH / POINTS_PER_INCH)), 1,
                     MAX_FORM_360);
      write_text_page(plan, bands, mode, length, options.quality, state, out);
    } else {
      // The bitmap path knows the printer's defaults: what a text page set goes first.
      if (state.unit_set || state.pitch || state.table) {
        out += job_start_bytes();
        // The bytes just added put the printer back to its defaults, so the record of its state
        // must start afresh as well.
        state = StreamState{};
      }
      // Rendered again with nothing hidden: the earlier picture, if there is one, lacks the glyphs
      // planned as text.
      print_grey(document.render_page(number, mode.x_dpi, mode.y_dpi, max_width, max_height, {}), mode, out,
                 nullptr);
    }
    if (options.frames)
      out.insert(0, "page " + std::to_string(number) + " " + std::to_string(out.size()) + "\n");
    // out holds one page at a time and is cleared after the write, so the length in a frame's line
    // counts that page alone: "page 3 1200" is followed by 1200 bytes.
    ok = write_all(fd, out);
    out.clear();
  }
  if (!options.frames) out += job_end_bytes();
  ok = ok && write_all(fd, out);
  if (!ok)
    std::fprintf(stderr, "quarndel-pdf: cannot write to %s (%s)\n", options.output.c_str(),
                 std::strerror(errno));
  // close can report a write error that came late. It is called even after an earlier failure, but
  // then adds no second message.
  if (fd != STDOUT_FILENO && close(fd) != 0 && ok) {
    std::fprintf(stderr, "quarndel-pdf: cannot write to %s (%s)\n", options.output.c_str(),
                 std::strerror(errno));
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace quarndel::pdf
