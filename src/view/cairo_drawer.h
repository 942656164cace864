// SPDX-License-Identifier: Apache-2.0
// Draws the emulator's pages with Cairo: one PDF with all pages, or a PNG or SVG file per page.
// Characters come from monospace fonts found through fontconfig, fitted to their cells; a PDF
// keeps the text, so that it can be searched and extracted. Bit images are 1-bit masks at their
// own dot density.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view/drawer.h"
#include "view/options.h"

namespace quarndel::view {

struct OutputTarget {
  OutputFormat format = OutputFormat::pdf;
  std::string path;  // "-" writes PDF to standard output
  int dpi = DEFAULT_DPI;
  std::string title;
  std::optional<std::time_t> date;  // the document's date; none: the time of the run
  // The input's device and inode, when it is a regular file: no output file may be it.
  std::optional<std::pair<dev_t, ino_t>> input;
};

class CairoDrawer final : public Drawer {
 public:
  explicit CairoDrawer(OutputTarget target);
  ~CairoDrawer() override;
  CairoDrawer(const CairoDrawer&) = delete;
  CairoDrawer& operator=(const CairoDrawer&) = delete;

  // Opens a PDF output before the first page, so that an output that cannot be written is
  // reported at once. PNG and SVG files are opened page by page.
  bool open();
  // Finishes the output. False after any write error.
  bool close();
  // Removes every file the drawer made, whole or not (a PDF that got no page, the pages of a
  // rendering that failed).
  void discard();

  const std::string& error() const;
  const std::vector<std::string>& files() const;

  void begin_page(const PageSetup& page) override;
  void glyph(const GlyphMark& mark) override;
  void rule(const RuleMark& mark) override;
  void image(const ImageMark& mark) override;
  bool end_page() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Frees what Cairo and fontconfig keep for the whole process; called once at the end.
void release_font_caches();

}  // namespace quarndel::view
