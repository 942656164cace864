// SPDX-License-Identifier: Apache-2.0
// The printer application's bitmap path for PDF, for comparison: the pages that pdftoppm -gray
// rendered (binary PGM files) as one stream of bit images, between the job's ESC @ bytes.
//
//   bitmap_path escp2-24pin|escp-9pin OUT.prn PAGE.pgm...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printer/bit_image.h"

namespace {

// Returns true only if the whole raster was read. On false, the size and the pixels may already
// have been partly set, so the caller must not use them.
bool read_pgm(const char* path, int& width, int& height, std::vector<unsigned char>& pixels) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  int maxval = 0;
  // The fgetc takes the single whitespace byte after the 255, where the last %d stops; left in
  // place it would be read as the first pixel and shift the whole page by one.
  const bool ok = std::fscanf(file, "P5 %d %d %d", &width, &height, &maxval) == 3 && maxval == 255 &&
                  std::fgetc(file) != EOF && width > 0 && height > 0;
  if (ok) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const bool whole = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
    std::fclose(file);
    return whole;
  }
  std::fclose(file);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bitmap_path escp2-24pin|escp-9pin OUT.prn PAGE.pgm...\n");
    return 2;
  }
  const quarndel::BitImageMode mode =
      std::strcmp(argv[1], "escp-9pin") == 0 ? quarndel::ESCP_9_PIN : quarndel::ESCP2_24_PIN;
  // All pages gather in memory and OUT.prn is opened only after the last, so an unreadable page
  // leaves an earlier output file as it was.
  std::string out = quarndel::job_start_bytes();
  for (int k = 3; k < argc; ++k) {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    if (!read_pgm(argv[k], width, height, pixels)) {
      std::fprintf(stderr, "bitmap_path: %s is no 8-bit PGM file\n", argv[k]);
      return 1;
    }
    quarndel::BitImagePage page(mode, {width, height, mode.x_dpi, mode.y_dpi, false}, out);
    for (int y = 0; y < height; ++y) page.add_line(pixels.data() + static_cast<std::size_t>(y) * width);
    page.finish();
  }
  out += quarndel::job_end_bytes();
  std::FILE* file = std::fopen(argv[2], "wb");
  // The tests run in order: fclose comes last and its result counts, since buffered bytes may
  // reach the disk only then.
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "bitmap_path: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
