// SPDX-License-Identifier: Apache-2.0
// poppler's private API: its Gfx interpreter walks each page's content into two output devices
// of this file, one that gathers the glyphs with their fonts, render modes and colours and the
// boxes of what else the page draws, and one that renders the page with Splash as pdftoppm
// does, leaving out the glyphs the printer prints as text. The two see the page's glyphs in the
// same order, which is how a glyph of the one is found in the other.
//
// The stable APIs were not enough: poppler-cpp and poppler-glib give a glyph's box and text
// but neither its render mode, its colour, its font's weight, nor the font's embedded file,
// from which the characters of a font without a ToUnicode map are read back (CUPS' texttopdf
// writes glyph numbers); and neither renders a page without its text.
#include "pdf/reader.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <fofi/FoFiTrueType.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace quarndel::pdf {

namespace {

// poppler keeps its settings in one global object, made once for the process.
void make_global_params() {
  static std::once_flag made;
  std::call_once(made, [] {
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
  });
}

constexpr unsigned int CHARACTERS_READ_BACK = 0x3000;

// The characters of a font whose codes are glyph numbers (an Identity-encoded TrueType font
// without a ToUnicode map), from the font's own Unicode character map read backwards.
std::vector<char32_t> characters_of_glyphs(GfxCIDFont& font, XRef* xref) {
  std::vector<char32_t> by_glyph;
  const std::optional<std::vector<unsigned char>> file = font.readEmbFontFile(xref);
  if (!file) return by_glyph;
  const std::unique_ptr<FoFiTrueType> truetype =
      FoFiTrueType::make(file->data(), static_cast<int>(file->size()));
  if (!truetype) return by_glyph;
  int cmap = truetype->findCmap(3, 1);  // Windows, Unicode BMP
  if (cmap < 0) cmap = truetype->findCmap(0, 3);
  if (cmap < 0) return by_glyph;
  // Up to the CJK blocks: every character of the printer's tables lies below, and a glyph of a
  // character beyond that it would print as part of the picture anyway.
  for (unsigned int c = 0x20; c < CHARACTERS_READ_BACK; ++c) {
    const int glyph = truetype->mapCodeToGID(cmap, c);
    if (glyph <= 0) continue;
    if (static_cast<std::size_t>(glyph) >= by_glyph.size())
      by_glyph.resize(static_cast<std::size_t>(glyph) + 1, 0);
    if (by_glyph[static_cast<std::size_t>(glyph)] == 0) by_glyph[static_cast<std::size_t>(glyph)] = c;
  }
  return by_glyph;
}

// How the characters of one font are known.
struct FontEntry {
  int index = 0;                   // into PageText::fonts
  bool type3 = false;              // drawn by content streams of its own: a picture
  bool trusted = true;             // its codes' Unicode can be believed
  std::vector<char32_t> by_glyph;  // for fonts read back through their own character map
  const int* cid_to_gid = nullptr;
  unsigned int cid_to_gid_length = 0;
};

bool usable(const Unicode* u, int length) {
  if (length <= 0) return false;
  for (int i = 0; i < length; ++i) {
    if (u[i] < 0x20 || (u[i] >= 0xE000 && u[i] < 0xF900) || u[i] == 0xFFFD) return false;
  }
  return true;
}

// The page box of an image: the unit square in its user space.
Box unit_box(const GfxState* state) {
  double xs[4], ys[4];
  state->transform(0, 0, &xs[0], &ys[0]);
  state->transform(1, 0, &xs[1], &ys[1]);
  state->transform(0, 1, &xs[2], &ys[2]);
  state->transform(1, 1, &xs[3], &ys[3]);
  const auto [xmin, xmax] = std::minmax_element(xs, xs + 4);
  const auto [ymin, ymax] = std::minmax_element(ys, ys + 4);
  return {*xmin, *ymin, *xmax, *ymax};
}

class GlyphCollector : public OutputDev {
 public:
  GlyphCollector(PageContent& content, XRef* xref) : content_(content), xref_(xref) {}

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool needNonText() override { return true; }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double /*originX*/,
                double /*originY*/, CharCode code, int /*nBytes*/, const Unicode* u, int uLen) override {
    add_glyph(state, x, y, dx, dy, code, u, uLen, false);
  }

  bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                      const Unicode* u, int uLen) override {
    add_glyph(state, x, y, dx, dy, code, u, uLen, true);
    return true;  // its drawing is not needed here
  }

  void stroke(GfxState* state) override { add_path(state); }
  void fill(GfxState* state) override { add_path(state); }
  void eoFill(GfxState* state) override { add_path(state); }

  void drawImageMask(GfxState* state, Object*, Stream*, int, int, bool, bool, bool) override {
    add_picture(state);
  }
  void drawImage(GfxState* state, Object*, Stream*, int, int, GfxImageColorMap*, bool, const int*,
                 bool) override {
    add_picture(state);
  }
  void drawMaskedImage(GfxState* state, Object*, Stream*, int, int, GfxImageColorMap*, bool, Stream*, int,
                       int, bool, bool) override {
    add_picture(state);
  }
  void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int, int, GfxImageColorMap*, bool, Stream*, int,
                           int, GfxImageColorMap*, bool) override {
    add_picture(state);
  }

 private:
  FontEntry& font_entry(const std::shared_ptr<GfxFont>& font) {
    auto found = fonts_.find(font.get());
    if (found != fonts_.end()) return found->second;
    FontEntry entry;
    entry.index = static_cast<int>(content_.text.fonts.size());
    GlyphFont glyph_font;
    glyph_font.name = font->getName() ? *font->getName() : std::string("(unnamed)");
    // The subset tag ("ABCDEF+") says nothing of the face.
    if (glyph_font.name.size() > 7 && glyph_font.name[6] == '+') glyph_font.name.erase(0, 7);
    const GfxFont::Weight weight = font->getWeight();
    glyph_font.weight =
        weight == GfxFont::WeightNotDefined ? (font->isBold() ? 700 : 400) : 100 * static_cast<int>(weight);
    glyph_font.slant = font->isItalic() ? 0.2 : 0;
    content_.text.fonts.push_back(glyph_font);
    entry.type3 = font->getType() == fontType3;
    if (font->isCIDFont() && !font->hasToUnicodeCMap()) {
      auto& cid = static_cast<GfxCIDFont&>(*font);
      const GooString* collection = cid.getCollection();
      const bool identity = !collection || collection->cmp("Adobe-Identity") == 0;
      if (identity && (font->getType() == fontCIDType2 || font->getType() == fontCIDType2OT)) {
        entry.by_glyph = characters_of_glyphs(cid, xref_);
        entry.cid_to_gid = cid.getCIDToGID();
        entry.cid_to_gid_length = cid.getCIDToGIDLen();
      }
      entry.trusted = !entry.by_glyph.empty() || !identity;
    }
    return fonts_.emplace(font.get(), std::move(entry)).first->second;
  }

  void add_glyph(GfxState* state, double x, double y, double dx, double dy, CharCode code, const Unicode* u,
                 int uLen, bool type3) {
    const std::shared_ptr<GfxFont>& font = state->getFont();
    if (!font) return;
    FontEntry& entry = font_entry(font);
    PageText& text = content_.text;
    // The glyph's rendering matrix: upright text maps the text space's x to the page's right
    // and its y to the page's top.
    const double* t = state->getTextMat();
    const double* m = state->getCTM();
    const double a = t[0] * m[0] + t[1] * m[2];
    const double b = t[0] * m[1] + t[1] * m[3];
    const double c = t[2] * m[0] + t[3] * m[2];
    const double d = t[2] * m[1] + t[3] * m[3];
    const bool upright = a > 0 && d < 0 && std::abs(b) <= 0.01 * a && std::abs(c) <= 0.01 * -d;

    Glyph g;
    double ox = 0, oy = 0, ddx = 0, ddy = 0;
    state->transform(x, y, &ox, &oy);
    state->transformDelta(dx, dy, &ddx, &ddy);
    g.size = state->getTransformedFontSize();
    g.advance = std::hypot(ddx, ddy);
    g.upright = upright;
    g.font = entry.index;
    g.baseline = oy;
    const double ascent = std::clamp(font->getAscent(), 0.5, 1.2);
    const double descent = std::clamp(font->getDescent(), -0.5, 0.0);
    g.y_min = oy - ascent * g.size;
    g.y_max = oy - descent * g.size;
    switch (state->getRender()) {
      case 0:
      case 4: g.render = state->getRender() == 0 ? RenderMode::fill : RenderMode::clip; break;
      case 1: g.render = RenderMode::stroke; break;
      case 2: g.render = RenderMode::fill_stroke; break;
      case 3: g.render = RenderMode::invisible; break;
      default: g.render = RenderMode::clip; break;
    }
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    g.colour = (static_cast<std::uint32_t>(colToByte(rgb.r)) << 16) |
               (static_cast<std::uint32_t>(colToByte(rgb.g)) << 8) | colToByte(rgb.b);

    // The characters: from the font's own map read back, else poppler's Unicode; none (the
    // picture's) for a glyph whose character is not to be trusted.
    std::u32string characters;
    if (!entry.by_glyph.empty()) {
      unsigned int glyph = code;
      if (entry.cid_to_gid && code < entry.cid_to_gid_length)
        glyph = static_cast<unsigned int>(entry.cid_to_gid[code]);
      if (glyph < entry.by_glyph.size() && entry.by_glyph[glyph] != 0) characters = entry.by_glyph[glyph];
      content_.marks.cmap_read_back = true;
    } else if (entry.trusted && !type3 && !entry.type3 && usable(u, uLen)) {
      for (int i = 0; i < uLen; ++i) characters += static_cast<char32_t>(u[i]);
    }
    const bool visible = g.render != RenderMode::invisible && g.render != RenderMode::clip;
    if (characters.empty()) {
      characters = U"\0";
      // Spaces drawn in a font without a map are no loss; other glyphs are.
      if (visible && g.advance > 0) {
        content_.marks.untrusted_area += g.advance * (g.y_max - g.y_min);
        const std::string& name = text.fonts[static_cast<std::size_t>(entry.index)].name;
        auto& names = content_.marks.untrusted_fonts;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    // A ligature's characters share its advance; every glyph record is one index of the
    // renderer's count, so they are marked as parts of one.
    const double share = g.advance / static_cast<double>(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
      Glyph part = g;
      part.character = characters[i];
      part.advance = share;
      part.x_min = ox + share * static_cast<double>(i);
      part.x_max = part.x_min + share;
      part.draw_index = draw_index_;
      text.glyphs.push_back(part);
    }
    ++draw_index_;
  }

  void add_path(GfxState* state) {
    const GfxPath* path = state->getPath();
    double xmin = 1e30, ymin = 1e30, xmax = -1e30, ymax = -1e30;
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
      const GfxSubpath* sub = path->getSubpath(s);
      for (int p = 0; p < sub->getNumPoints(); ++p) {
        double x = 0, y = 0;
        state->transform(sub->getX(p), sub->getY(p), &x, &y);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
      }
    }
    if (xmax < xmin) return;
    content_.marks.boxes.push_back({xmin, ymin, std::max(xmax, xmin + 0.5), std::max(ymax, ymin + 0.5)});
  }

  void add_picture(GfxState* state) {
    const Box box = unit_box(state);
    content_.marks.boxes.push_back(box);
    const double area = (box.x_max - box.x_min) * (box.y_max - box.y_min);
    content_.marks.largest_picture = std::max(content_.marks.largest_picture, area);
  }

  PageContent& content_;
  XRef* xref_;
  std::map<const GfxFont*, FontEntry> fonts_;
  int draw_index_ = 0;
};

// Splash, with the glyphs that print as text left out. Glyphs are counted as GlyphCollector
// counts them: each drawChar and each Type 3 glyph, not the glyphs inside a Type 3 glyph.
class TextlessSplash : public SplashOutputDev {
 public:
  TextlessSplash(SplashColorPtr paper, const std::vector<bool>& hidden)
      : SplashOutputDev(splashModeMono8, 4, false, paper, true, splashThinLineDefault), hidden_(hidden) {}

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                CharCode code, int nBytes, const Unicode* u, int uLen) override {
    if (type3_depth_ == 0) {
      const bool hide = next_ < hidden_.size() && hidden_[next_];
      ++next_;
      if (hide) return;
    }
    SplashOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
  }

  bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                      const Unicode* u, int uLen) override {
    if (type3_depth_ == 0) ++next_;
    const bool cached = SplashOutputDev::beginType3Char(state, x, y, dx, dy, code, u, uLen);
    if (!cached) ++type3_depth_;
    return cached;
  }

  void endType3Char(GfxState* state) override {
    if (type3_depth_ > 0) --type3_depth_;
    SplashOutputDev::endType3Char(state);
  }

 private:
  const std::vector<bool>& hidden_;
  std::size_t next_ = 0;
  int type3_depth_ = 0;
};

bool show_annotation(Annot* /*annot*/, void* /*data*/) {
  return true;
}

}  // namespace

struct PdfDocument::Impl {
  std::unique_ptr<PDFDoc> doc;
};

PdfDocument::PdfDocument() : impl_(std::make_unique<Impl>()) {
  make_global_params();
}

PdfDocument::~PdfDocument() = default;

bool PdfDocument::open(const std::string& path, std::string& why) {
  impl_->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  if (!impl_->doc->isOk()) {
    switch (impl_->doc->getErrorCode()) {
      case errOpenFile: why = "cannot be opened"; break;
      case errEncrypted: why = "is encrypted"; break;
      default: why = "is no PDF that poppler can read"; break;
    }
    impl_->doc.reset();
    return false;
  }
  return true;
}

int PdfDocument::pages() const {
  return impl_->doc ? impl_->doc->getNumPages() : 0;
}

double PdfDocument::page_width(int number) const {
  const int rotate = impl_->doc->getPageRotate(number);
  return rotate == 90 || rotate == 270 ? impl_->doc->getPageMediaHeight(number)
                                       : impl_->doc->getPageMediaWidth(number);
}

double PdfDocument::page_height(int number) const {
  const int rotate = impl_->doc->getPageRotate(number);
  return rotate == 90 || rotate == 270 ? impl_->doc->getPageMediaWidth(number)
                                       : impl_->doc->getPageMediaHeight(number);
}

PageContent PdfDocument::read_page(int number) {
  PageContent content;
  content.text.width = page_width(number);
  content.text.height = page_height(number);
  GlyphCollector collector(content, impl_->doc->getXRef());
  impl_->doc->displayPage(&collector, number, 72, 72, 0, true, false, false, nullptr, nullptr,
                          show_annotation, nullptr);
  return content;
}

GreyPage PdfDocument::render_page(int number, int x_dpi, int y_dpi, int max_width, int max_height,
                                  const std::vector<bool>& hidden) {
  SplashColor paper;
  paper[0] = paper[1] = paper[2] = 255;
  TextlessSplash splash(paper, hidden);
  splash.setFontAntialias(true);
  splash.setVectorAntialias(true);
  splash.setEnableFreeType(true);
  splash.startDoc(impl_->doc.get());
  // The size pdftoppm gives the page: the media box at the resolution, cut to the maximum.
  const double width = page_width(number) * x_dpi / 72.0;
  const double height = page_height(number) * y_dpi / 72.0;
  const int w = max_width > width ? static_cast<int>(std::ceil(width)) : max_width;
  const int h = max_height > height ? static_cast<int>(std::ceil(height)) : max_height;
  impl_->doc->displayPageSlice(&splash, number, x_dpi, y_dpi, 0, true, false, false, 0, 0, w, h, nullptr,
                               nullptr, show_annotation, nullptr);
  GreyPage page;
  SplashBitmap* bitmap = splash.getBitmap();
  page.width = bitmap->getWidth();
  page.height = bitmap->getHeight();
  page.stride = bitmap->getRowSize();
  const SplashColorConstPtr data = bitmap->getDataPtr();
  page.pixels.assign(data,
                     data + static_cast<std::size_t>(page.stride) * static_cast<std::size_t>(page.height));
  return page;
}

}  // namespace quarndel::pdf
