// SPDX-License-Identifier: Apache-2.0
#include "view/cairo_drawer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "printer/charset.h"

namespace quarndel::view {

namespace {

// Cairo's user space is set to the emulator's 1/720 inch; PDF and SVG count in points.
constexpr double POINTS_PER_UNIT = POINTS_PER_INCH / UNITS_PER_INCH;

// A character's face fills its cell: from the top of the capitals to the bottom of the
// descenders it takes this share of the cell height, centred in it.
constexpr double FACE_FILL = 0.95;
constexpr double ITALIC_SLANT = 0.2;
constexpr double DOUBLE_STRIKE_OFFSET = UNITS_PER_INCH / 360.0;

// The printer's typefaces drawn with a serif and a sans-serif monospace font; fontconfig takes
// the first of each list that is installed. Characters that a font lacks come from the last.
constexpr const char* ROMAN_FONTS = "Go Mono,FreeMono,Nimbus Mono PS,DejaVu Sans Mono";
constexpr const char* SANS_FONTS = "DejaVu Sans Mono,Liberation Mono,monospace";
constexpr const char* FALLBACK_FONTS = "DejaVu Sans Mono,DejaVu Sans,monospace";

// What a user font holds of the face whose glyphs it draws.
const cairo_user_data_key_t FACE_KEY{};

enum class Family { roman, sans, fallback };
constexpr std::size_t FAMILY_COUNT = 3;

// ESC k: 1 sans serif, 5 OCR-B, 6 OCR-A, 7 Orator, 8 Orator-S and 11 sans serif H have no
// serifs; roman, Courier, prestige, script and the rest have.
Family family_of(int typeface) {
  switch (typeface) {
    case 1:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11: return Family::sans;
    default: return Family::roman;
  }
}

cairo_font_options_t* make_font_options() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  return options;
}

// One font face, with its shape measured in em and a cache of its glyph numbers.
class Face {
 public:
  Face(const char* families, bool bold) {
    std::string name = std::string(families) + (bold ? ":weight=bold" : ":weight=regular");
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return;
    face_ = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);

    cairo_matrix_t size;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&size, PROBE_EM, PROBE_EM);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = make_font_options();
    probe_ = cairo_scaled_font_create(face_, &size, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(probe_) != CAIRO_STATUS_SUCCESS) return;

    advance_ = measure(U'0').x_advance / PROBE_EM;
    const cairo_text_extents_t capital = measure(U'H');
    const cairo_text_extents_t descender = measure(U'p');
    cap_ = -capital.y_bearing / PROBE_EM;
    descent_ = (descender.y_bearing + descender.height) / PROBE_EM;
    usable_ = advance_ > 0 && cap_ > 0 && descent_ >= 0;
  }

  ~Face() {
    if (struck_ != nullptr) cairo_font_face_destroy(struck_);
    if (probe_ != nullptr) cairo_scaled_font_destroy(probe_);
    if (face_ != nullptr) cairo_font_face_destroy(face_);
  }

  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  bool usable() const { return usable_; }
  cairo_font_face_t* face() const { return face_; }
  // The same glyphs struck twice, the second strike 1/360 inch lower: a font of its own, whose
  // glyphs draw this face's twice. A PDF then holds each struck glyph once, as a glyph of that
  // font, and shows every character once (to whatever extracts the text too), where a second
  // strike drawn as outlines would repeat the shape of every character wherever it stands.
  cairo_font_face_t* struck_twice() {
    if (struck_ == nullptr) {
      struck_ = cairo_user_font_face_create();
      cairo_font_face_set_user_data(struck_, &FACE_KEY, this, nullptr);
      cairo_user_font_face_set_render_glyph_func(struck_, render_struck);
    }
    return struck_;
  }
  double advance() const { return advance_; }
  double cap() const { return cap_; }
  double descent() const { return descent_; }

  // The glyph number of a character; 0 when the font has none.
  unsigned long glyph(char32_t code) {
    if (code < ascii_.size() && ascii_[code] != UNKNOWN) return ascii_[code];
    if (code >= ascii_.size()) {
      const auto found = others_.find(code);
      if (found != others_.end()) return found->second;
    }
    unsigned long index = 0;
    if (probe_ != nullptr && cairo_scaled_font_status(probe_) == CAIRO_STATUS_SUCCESS) {
      FT_Face ft = cairo_ft_scaled_font_lock_face(probe_);
      if (ft != nullptr) index = FT_Get_Char_Index(ft, code);
      cairo_ft_scaled_font_unlock_face(probe_);
    }
    if (code < ascii_.size()) {
      ascii_[code] = index;
    } else {
      others_.emplace(code, index);
    }
    return index;
  }

 private:
  static constexpr double PROBE_EM = 1000.0;
  static constexpr unsigned long UNKNOWN = ~0ul;

  // Draws glyph `index` of the face twice, in the user font's space, where a unit is an em of the
  // run's font matrix: its height (yy) turns the offset of the second strike into ems.
  static cairo_status_t render_struck(cairo_scaled_font_t* scaled, unsigned long index, cairo_t* cr,
                                      cairo_text_extents_t* extents) {
    const Face* face = static_cast<const Face*>(
        cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &FACE_KEY));
    if (face == nullptr) return CAIRO_STATUS_USER_FONT_ERROR;
    cairo_matrix_t font_matrix;
    cairo_scaled_font_get_font_matrix(scaled, &font_matrix);
    const double lower = font_matrix.yy != 0 ? DOUBLE_STRIKE_OFFSET / font_matrix.yy : 0;
    cairo_set_font_face(cr, face->face_);
    cairo_set_font_size(cr, 1.0);
    cairo_glyph_t strikes[2] = {{index, 0, 0}, {index, 0, lower}};
    cairo_show_glyphs(cr, strikes, 2);
    extents->x_advance = face->advance_;
    return CAIRO_STATUS_SUCCESS;
  }

  cairo_text_extents_t measure(char32_t code) {
    cairo_glyph_t g{glyph(code), 0, 0};
    cairo_text_extents_t extents{};
    cairo_scaled_font_glyph_extents(probe_, &g, 1, &extents);
    return extents;
  }

  cairo_font_face_t* face_ = nullptr;
  cairo_font_face_t* struck_ = nullptr;
  cairo_scaled_font_t* probe_ = nullptr;
  bool usable_ = false;
  double advance_ = 0.6;
  double cap_ = 0.7;
  double descent_ = 0.2;
  std::array<unsigned long, 128> ascii_ = [] {
    std::array<unsigned long, 128> a{};
    a.fill(UNKNOWN);
    return a;
  }();
  std::unordered_map<char32_t, unsigned long> others_;
};

class Fonts {
 public:
  Face& face(Family family, bool bold) {
    std::unique_ptr<Face>& slot = faces_[static_cast<std::size_t>(family)][bold ? 1 : 0];
    if (!slot) {
      const char* names =
          family == Family::roman ? ROMAN_FONTS : (family == Family::sans ? SANS_FONTS : FALLBACK_FONTS);
      slot = std::make_unique<Face>(names, bold);
    }
    return *slot;
  }

  // The face and glyph to draw a character with: from its own family when that has it,
  // otherwise from the fallback.
  std::pair<Face*, unsigned long> find(int typeface, bool bold, char32_t code) {
    Face& own = face(family_of(typeface), bold);
    const unsigned long index = own.usable() ? own.glyph(code) : 0;
    if (index != 0) return {&own, index};
    Face& fallback = face(Family::fallback, bold);
    const unsigned long other = fallback.usable() ? fallback.glyph(code) : 0;
    if (other != 0) return {&fallback, other};
    return {own.usable() ? &own : &fallback, index};
  }

 private:
  std::array<std::array<std::unique_ptr<Face>, 2>, FAMILY_COUNT> faces_;
};

// Glyphs of one face, size and style, drawn with one call.
struct GlyphRun {
  Face* face = nullptr;
  Pos width = 0;
  Pos height = 0;
  std::uint16_t style = 0;
  std::vector<cairo_glyph_t> glyphs;
  // The characters of the glyphs, one cluster each, so that a PDF keeps the text.
  std::string text;
  std::vector<cairo_text_cluster_t> clusters;
};

// An output file written through Cairo's stream functions, so that write errors are seen.
struct OutputFile {
  std::FILE* file = nullptr;
  bool standard_output = false;
  int error = 0;
  std::string name;
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  OutputFile* out = static_cast<OutputFile*>(closure);
  if (out->error != 0) return CAIRO_STATUS_WRITE_ERROR;
  if (std::fwrite(data, 1, length, out->file) != length) {
    out->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void write_png_rows(png_structp png, unsigned char* rows, int height, int stride) {
  for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::ptrdiff_t>(y) * stride);
}

// An 8-bit grey PNG of the page. Ink is all one colour, so one channel holds it; a light filter
// and light compression keep a page quick to write (compressing harder saves a third of the size
// for twice the time). libpng reports errors by jumping back here, so this function holds nothing
// that needs destroying.
bool encode_grey_png(unsigned char* rows, int width, int height, int stride, int dpi,
                     std::vector<unsigned char>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_png_bytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const auto per_metre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  write_png_rows(png, rows, height, stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Cairo's 1-bit images hold their first pixel in the low bit of a byte on a little-endian
// machine, in the high bit on a big-endian one; the emulator's rows hold it in the high bit.
constexpr std::array<std::uint8_t, 256> image_byte_order = [] {
  std::array<std::uint8_t, 256> order{};
  for (int b = 0; b < 256; ++b) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((b >> bit) & 1) << (7 - bit);
    order[static_cast<std::size_t>(b)] =
        static_cast<std::uint8_t>(std::endian::native == std::endian::little ? reversed : b);
  }
  return order;
}();

std::string iso_date(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

struct CairoDrawer::State {
  OutputTarget target;
  std::string error;
  std::vector<std::string> files;
  Fonts fonts;
  cairo_font_options_t* font_options = make_font_options();

  OutputFile pdf_file;
  OutputFile page_file;
  std::vector<std::string> made;        // every file opened for writing, to remove when the run fails
  bool page_refused = false;            // the page in hand cannot be drawn; end_page reports it
  cairo_surface_t* document = nullptr;  // the PDF, for all pages
  cairo_surface_t* surface = nullptr;   // the page being drawn (the PDF itself, or a PNG or SVG page)
  cairo_t* cr = nullptr;
  PageSetup page;
  double scale = POINTS_PER_UNIT;
  bool keep_text = true;  // a PDF carries the characters; PNG and SVG hold only the shapes

  GlyphRun run;
  std::vector<RuleMark> rules;

  ~State() {
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr && surface != document) cairo_surface_destroy(surface);
    if (document != nullptr) cairo_surface_destroy(document);
    close_file(pdf_file);
    close_file(page_file);
    cairo_font_options_destroy(font_options);
  }

  void fail(const std::string& name, int error_number) {
    if (error.empty()) error = "cannot write " + quoted(name) + ": " + std::strerror(error_number);
  }

  static std::string quoted(const std::string& name) { return "'" + name + "'"; }

  bool open_file(OutputFile& out, const std::string& name) {
    out = OutputFile{};
    out.name = name;
    if (name == "-") {
      out.file = stdout;
      out.standard_output = true;
      return true;
    }
    if (target.input) {
      // By device and inode: the input through a link or another spelling is the input still.
      struct stat there {};
      if (::stat(name.c_str(), &there) == 0 && there.st_dev == target.input->first &&
          there.st_ino == target.input->second) {
        if (error.empty()) error = "the output " + quoted(name) + " would overwrite the input";
        return false;
      }
    }
    out.file = std::fopen(name.c_str(), "wb");
    if (out.file == nullptr) {
      fail(name, errno);
      return false;
    }
    made.push_back(name);
    return true;
  }

  // Closes a file and reports a failed write or close.
  bool close_file(OutputFile& out) {
    if (out.file == nullptr) return out.error == 0;
    bool ok = out.error == 0;
    if (out.standard_output) {
      if (std::fflush(out.file) != 0 && ok) out.error = errno;
    } else if (std::fclose(out.file) != 0 && ok) {
      out.error = errno;
    }
    out.file = nullptr;
    ok = out.error == 0;
    if (!ok) fail(out.name, out.error);
    return ok;
  }

  bool check_surface(cairo_surface_t* s, const OutputFile& out) {
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && out.error == 0) return true;
    if (out.error != 0) {
      fail(out.name, out.error);
    } else if (error.empty()) {
      error = "cannot write '" + out.name + "': " + cairo_status_to_string(cairo_surface_status(s));
    }
    return false;
  }

  void flush_glyphs() {
    if (run.glyphs.empty()) return;
    Face& face = *run.face;
    const double em_x = run.width / face.advance();
    const double em_y = run.height * FACE_FILL / (face.cap() + face.descent());
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, em_x, 0, (run.style & STYLE_ITALIC) ? -ITALIC_SLANT * em_y : 0, em_y, 0, 0);
    cairo_set_font_face(cr, (run.style & STYLE_DOUBLE_STRIKE) ? face.struck_twice() : face.face());
    cairo_set_font_matrix(cr, &matrix);
    const int count = static_cast<int>(run.glyphs.size());
    if (keep_text) {
      cairo_show_text_glyphs(cr, run.text.data(), static_cast<int>(run.text.size()), run.glyphs.data(), count,
                             run.clusters.data(), static_cast<int>(run.clusters.size()),
                             cairo_text_cluster_flags_t{});
    } else {
      cairo_show_glyphs(cr, run.glyphs.data(), count);
    }
    run.glyphs.clear();
    run.text.clear();
    run.clusters.clear();
  }

  void add_glyph(const GlyphMark& mark) {
    const bool bold = (mark.style & STYLE_BOLD) != 0;
    auto [face, index] = fonts.find(mark.typeface, bold, mark.code);
    if (!face->usable()) return;
    const std::uint16_t style = mark.style & (STYLE_ITALIC | STYLE_DOUBLE_STRIKE);
    if (face != run.face || mark.width != run.width || mark.height != run.height || style != run.style) {
      flush_glyphs();
      run.face = face;
      run.width = mark.width;
      run.height = mark.height;
      run.style = style;
    }
    const double em_y = mark.height * FACE_FILL / (face->cap() + face->descent());
    const double baseline = mark.y + mark.height * (1 - FACE_FILL) / 2 + face->cap() * em_y;
    run.glyphs.push_back({index, static_cast<double>(mark.x), baseline});
    if (keep_text) {
      const std::size_t before = run.text.size();
      append_utf8(run.text, mark.code);
      run.clusters.push_back({static_cast<int>(run.text.size() - before), 1});
    }
  }

  void draw_rules() {
    if (rules.empty()) return;
    for (const RuleMark& r : rules) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    rules.clear();
  }

  // A bit image as a 1-bit mask painted in the ink: in a PDF an image mask, drawn by every viewer
  // without smoothing. A PNG page smooths only where it is coarser than the dots, so that dots
  // narrower than a pixel still show.
  void draw_image(const ImageMark& m) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, m.columns, m.rows);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask);
      return;
    }
    cairo_surface_flush(mask);
    unsigned char* to = cairo_image_surface_get_data(mask);
    const int to_stride = cairo_image_surface_get_stride(mask);
    const std::size_t row_bytes = static_cast<std::size_t>(m.columns + 7) / 8;
    for (int r = 0; r < m.rows; ++r) {
      const std::uint8_t* from = m.bits + static_cast<std::ptrdiff_t>(r) * m.stride;
      unsigned char* row = to + static_cast<std::ptrdiff_t>(r) * to_stride;
      for (std::size_t b = 0; b < row_bytes; ++b) row[b] = image_byte_order[from[b]];
    }
    cairo_surface_mark_dirty(mask);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
    const bool finer_than_pixels =
        target.format == OutputFormat::png && (m.dot_width * scale < 1.0 || m.dot_height * scale < 1.0);
    cairo_pattern_set_filter(pattern, finer_than_pixels ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_save(cr);
    cairo_translate(cr, m.x, m.y);
    cairo_scale(cr, m.dot_width, m.dot_height);
    cairo_mask(cr, pattern);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(mask);
  }
};

CairoDrawer::CairoDrawer(OutputTarget target) : state_(std::make_unique<State>()) {
  state_->target = std::move(target);
  state_->keep_text = state_->target.format == OutputFormat::pdf;
}

CairoDrawer::~CairoDrawer() = default;

bool CairoDrawer::open() {
  State& s = *state_;
  if (s.target.format != OutputFormat::pdf) return true;
  if (!s.open_file(s.pdf_file, s.target.path)) return false;
  s.document = cairo_pdf_surface_create_for_stream(write_to_file, &s.pdf_file, 612, 792);
  if (!s.check_surface(s.document, s.pdf_file)) return false;
  if (!s.target.title.empty())
    cairo_pdf_surface_set_metadata(s.document, CAIRO_PDF_METADATA_TITLE, s.target.title.c_str());
  const std::string_view version = version_text();
  const std::string creator(version.substr(0, version.find('\n')));
  cairo_pdf_surface_set_metadata(s.document, CAIRO_PDF_METADATA_CREATOR, creator.c_str());
  if (s.target.date) {
    const std::string date = iso_date(*s.target.date);
    cairo_pdf_surface_set_metadata(s.document, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    cairo_pdf_surface_set_metadata(s.document, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
  }
  s.cr = cairo_create(s.document);
  if (s.target.path != "-") s.files.push_back(s.target.path);
  return true;
}

bool CairoDrawer::close() {
  State& s = *state_;
  if (s.document == nullptr) return s.error.empty();
  if (s.cr != nullptr) {
    cairo_destroy(s.cr);
    s.cr = nullptr;
  }
  cairo_surface_finish(s.document);
  const bool surface_ok = s.check_surface(s.document, s.pdf_file);
  cairo_surface_destroy(s.document);
  s.document = nullptr;
  s.surface = nullptr;
  const bool file_ok = s.close_file(s.pdf_file);
  return surface_ok && file_ok && s.error.empty();
}

void CairoDrawer::discard() {
  State& s = *state_;
  if (s.cr != nullptr) {
    cairo_destroy(s.cr);
    s.cr = nullptr;
  }
  if (s.document != nullptr) {
    cairo_surface_destroy(s.document);
    s.document = nullptr;
    s.surface = nullptr;
  }
  s.close_file(s.pdf_file);
  s.close_file(s.page_file);
  for (const std::string& name : s.made) std::remove(name.c_str());
  s.made.clear();
  s.files.clear();
}

const std::string& CairoDrawer::error() const {
  return state_->error;
}

const std::vector<std::string>& CairoDrawer::files() const {
  return state_->files;
}

void CairoDrawer::begin_page(const PageSetup& page) {
  State& s = *state_;
  s.page = page;
  const double width_points = page.width * POINTS_PER_UNIT;
  const double height_points = page.height * POINTS_PER_UNIT;
  switch (s.target.format) {
    case OutputFormat::pdf:
      cairo_pdf_surface_set_size(s.document, width_points, height_points);
      s.surface = s.document;
      s.scale = POINTS_PER_UNIT;
      break;
    case OutputFormat::png: {
      s.scale = static_cast<double>(s.target.dpi) / UNITS_PER_INCH;
      long w = std::max(1L, std::lround(page.width * s.scale));
      long h = std::max(1L, std::lround(page.height * s.scale));
      if (w > MAX_PNG_PIXELS || h > MAX_PNG_PIXELS) {
        // Drawn to a pixel of nowhere; end_page reports it, and nothing of the page is written.
        const Paper sheet{page.width, page.height};
        if (s.error.empty()) {
          s.error = "page " + std::to_string(page.number) + " (" + inches_text(sheet) + ") at " +
                    std::to_string(s.target.dpi) + " dpi would be " + std::to_string(w) + " x " +
                    std::to_string(h) + " pixels, more than the " + std::to_string(MAX_PNG_PIXELS) +
                    " a side of a PNG page; --dpi=" + std::to_string(highest_png_dpi(sheet)) +
                    " or less draws it";
        }
        s.page_refused = true;
        w = 1;
        h = 1;
      }
      // Coverage only: the ink's alpha, turned into grey when the page is written.
      s.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h));
      s.cr = cairo_create(s.surface);
      break;
    }
    case OutputFormat::svg: {
      const std::string name = page_file_name(s.target.path, page.number);
      s.open_file(s.page_file, name);
      if (s.page_file.file != nullptr) {
        s.surface =
            cairo_svg_surface_create_for_stream(write_to_file, &s.page_file, width_points, height_points);
      } else {
        // Drawn to nowhere; end_page reports the error.
        s.surface = cairo_svg_surface_create_for_stream(nullptr, nullptr, width_points, height_points);
      }
      s.scale = POINTS_PER_UNIT;
      s.cr = cairo_create(s.surface);
      break;
    }
  }
  cairo_save(s.cr);
  cairo_scale(s.cr, s.scale, s.scale);
  cairo_rectangle(s.cr, 0, 0, page.width, page.height);
  cairo_clip(s.cr);
  cairo_translate(s.cr, page.origin_x, page.origin_y);
  cairo_set_source_rgb(s.cr, 0, 0, 0);
  cairo_set_font_options(s.cr, s.font_options);
}

void CairoDrawer::glyph(const GlyphMark& mark) {
  state_->add_glyph(mark);
}

void CairoDrawer::rule(const RuleMark& mark) {
  state_->rules.push_back(mark);
}

void CairoDrawer::image(const ImageMark& mark) {
  State& s = *state_;
  // Over what came before it.
  s.flush_glyphs();
  s.draw_rules();
  s.draw_image(mark);
}

bool CairoDrawer::end_page() {
  State& s = *state_;
  s.flush_glyphs();
  s.run.face = nullptr;
  s.draw_rules();
  cairo_restore(s.cr);
  bool ok = true;
  switch (s.target.format) {
    case OutputFormat::pdf:
      cairo_show_page(s.cr);
      ok = s.check_surface(s.document, s.pdf_file);
      break;
    case OutputFormat::png: {
      cairo_destroy(s.cr);
      s.cr = nullptr;
      cairo_surface_flush(s.surface);
      const std::string name = page_file_name(s.target.path, s.page.number);
      ok = !s.page_refused && s.open_file(s.page_file, name);
      if (ok) {
        unsigned char* data = cairo_image_surface_get_data(s.surface);
        const int width = cairo_image_surface_get_width(s.surface);
        const int height = cairo_image_surface_get_height(s.surface);
        const int stride = cairo_image_surface_get_stride(s.surface);
        for (int y = 0; y < height; ++y) {
          unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
          for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(255 - row[x]);
        }
        std::vector<unsigned char> png;
        const bool encoded = encode_grey_png(data, width, height, stride, s.target.dpi, &png);
        if (encoded) write_to_file(&s.page_file, png.data(), static_cast<unsigned int>(png.size()));
        ok = s.close_file(s.page_file) && encoded;
        if (!ok && s.error.empty()) s.error = "cannot write '" + name + "': the PNG could not be encoded";
        if (ok) s.files.push_back(name);
      }
      cairo_surface_destroy(s.surface);
      s.surface = nullptr;
      break;
    }
    case OutputFormat::svg: {
      cairo_destroy(s.cr);
      s.cr = nullptr;
      cairo_surface_finish(s.surface);
      ok = s.page_file.file != nullptr && s.check_surface(s.surface, s.page_file);
      cairo_surface_destroy(s.surface);
      s.surface = nullptr;
      ok = s.close_file(s.page_file) && ok;
      if (ok) s.files.push_back(page_file_name(s.target.path, s.page.number));
      break;
    }
  }
  return ok && s.error.empty();
}

void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace quarndel::view
