// SPDX-License-Identifier: Apache-2.0
// Test pictures for the printer application and the check of what comes back: one grey test
// pattern, written as a JPEG or a PWG raster page, and compared with a page that quarndel-view
// rendered from the printer's bytes.
//
//   image_tool jpeg OUT.jpg WIDTH HEIGHT     the pattern as a colour JPEG
//   image_tool png OUT.png WIDTH HEIGHT      the pattern as a grey PNG
//   image_tool pwg OUT.pwg [MEDIA PAGES [STATED]]
//                                            a letter page at 180 dpi, sgray_8, the pattern in a box;
//                                            or PAGES pages of the PWG media size MEDIA, whose
//                                            headers state STATED pages (PAGES unless given)
//   image_tool pwg-truncated OUT.pwg         the same page cut off half way
//   image_tool pwg-huge OUT.pwg              a page header that declares 100000 x 100000 pixels
//   image_tool urf OUT.urf [MEDIA PAGES [STATED]], urf-huge OUT.urf
//                                            the same, or the huge header, as Apple raster
//   image_tool compare PAGE.png TOLERANCE [X0 Y0 X1 Y1 SLACK]
//       finds the pattern's frame on the page (the box of dark pixels), compares the page with
//       the pattern drawn into that box after blurring both, and fails when the mean difference
//       passes TOLERANCE (0 to 255) or, with a box given, when the frame is more than SLACK
//       pixels off it.
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h uses FILE without including it.
#include <jpeglib.h>

namespace {

// Letter at 180 dpi, and the box the PWG page carries the pattern in.
constexpr int PAGE_WIDTH = 1530;
constexpr int PAGE_HEIGHT = 1980;
constexpr int BOX_X0 = 180, BOX_Y0 = 180, BOX_X1 = 1350, BOX_Y1 = 1620;

// The pattern over the unit square, 0 black to 255 white: a black frame; inside it a grey
// ramp across the top half, black and white squares below left, a mid-grey disc below right.
int pattern(double u, double v) {
  if (u < 0.04 || u > 0.96 || v < 0.04 || v > 0.96) return 0;
  if (v < 0.5) return static_cast<int>(255.0 * (u - 0.04) / 0.92);
  if (u < 0.5) {
    const int cx = static_cast<int>((u - 0.04) / 0.115);
    const int cy = static_cast<int>((v - 0.5) / 0.115);
    return (cx + cy) % 2 ? 255 : 0;
  }
  const double du = u - 0.73, dv = v - 0.73;
  return du * du + dv * dv < 0.18 * 0.18 ? 128 : 255;
}

struct Grey {
  int width = 0, height = 0;
  std::vector<double> pixels;
  double& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

bool write_jpeg(const char* path, int width, int height) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 92, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto grey = static_cast<JSAMPLE>(pattern((x + 0.5) / width, (y + 0.5) / height));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

bool write_png(const char* path, int width, int height) {
  std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<png_byte>(pattern((x + 0.5) / width, (y + 0.5) / height));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&png, path, 0, pixels.data(), 0, nullptr) != 0;
}

enum class PwgKind { WHOLE, TRUNCATED, HUGE_PAGE };

bool write_pwg(const char* path, PwgKind kind, const char* media = "na_letter_8.5x11in", int pages = 1,
               cups_mode_t mode = CUPS_RASTER_WRITE_PWG, int stated = -1) {
  pwg_media_t* size = pwgMediaForPWG(media);
  if (!size) return false;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  cups_raster_t* raster = cupsRasterOpen(fd, mode);
  cups_page_header2_t header;
  cupsRasterInitPWGHeader(&header, size, "sgray_8", 180, 180, "one-sided", "normal");
  if (kind == PwgKind::HUGE_PAGE) {
    header.cupsWidth = header.cupsHeight = 100000;
    header.cupsBytesPerLine = 100000;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(100000, 255);
    cupsRasterWritePixels(raster, line.data(), static_cast<unsigned>(line.size()));
  } else {
    // The box is the letter page's, scaled to the page's size.
    const int width = static_cast<int>(header.cupsWidth), height = static_cast<int>(header.cupsHeight);
    const int x0 = BOX_X0 * width / PAGE_WIDTH, x1 = BOX_X1 * width / PAGE_WIDTH;
    const int y0 = BOX_Y0 * height / PAGE_HEIGHT, y1 = BOX_Y1 * height / PAGE_HEIGHT;
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(stated < 0 ? pages : stated);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (int page = 0; page < pages; ++page) {
      cupsRasterWriteHeader2(raster, &header);
      const int rows = kind == PwgKind::TRUNCATED ? height / 2 : height;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          line[x] = inside ? static_cast<unsigned char>(
                                 pattern((x - x0 + 0.5) / (x1 - x0), (y - y0 + 0.5) / (y1 - y0)))
                           : 255;
        }
        cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
      }
    }
  }
  cupsRasterClose(raster);
  return close(fd) == 0;
}

bool read_png(const char* path, Grey& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) return false;
  png.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return false;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.assign(bytes.begin(), bytes.end());
  return true;
}

// A box blur of the given radius, once across and once down.
Grey blur(Grey image, int radius) {
  Grey out = image;
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        double sum = 0;
        int count = 0;
        for (int d = -radius; d <= radius; ++d) {
          const int xx = pass == 0 ? x + d : x, yy = pass == 0 ? y : y + d;
          if (xx < 0 || yy < 0 || xx >= image.width || yy >= image.height) continue;
          sum += image.at(xx, yy);
          ++count;
        }
        out.at(x, y) = sum / count;
      }
    }
    image = out;
  }
  return out;
}

int compare(const char* path, double tolerance, const int* box, int slack) {
  Grey page;
  if (!read_png(path, page)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  int x0 = page.width, y0 = page.height, x1 = -1, y1 = -1;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.at(x, y) < 128) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
    }
  }
  if (x1 < 0) {
    std::printf("the page is blank\n");
    return 1;
  }
  std::printf("frame at %d,%d to %d,%d on a %dx%d page\n", x0, y0, x1, y1, page.width, page.height);
  bool ok = true;
  if (box) {
    const int found[] = {x0, y0, x1, y1};
    for (int i = 0; i < 4; ++i) {
      if (std::abs(found[i] - box[i]) > slack) ok = false;
    }
    if (!ok)
      std::printf("expected the frame at %d,%d to %d,%d (within %d)\n", box[0], box[1], box[2], box[3],
                  slack);
  }
  Grey crop, expected;
  crop.width = expected.width = x1 - x0;
  crop.height = expected.height = y1 - y0;
  crop.pixels.resize(static_cast<std::size_t>(crop.width) * crop.height);
  expected.pixels.resize(crop.pixels.size());
  for (int y = 0; y < crop.height; ++y) {
    for (int x = 0; x < crop.width; ++x) {
      crop.at(x, y) = page.at(x0 + x, y0 + y);
      expected.at(x, y) = pattern((x + 0.5) / crop.width, (y + 0.5) / crop.height);
    }
  }
  const int radius = std::max(3, crop.width / 150);
  const Grey a = blur(crop, radius), b = blur(expected, radius);
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::fabs(a.pixels[i] - b.pixels[i]);
  const double mean = sum / static_cast<double>(a.pixels.size());
  std::printf("mean difference after a blur of radius %d: %.1f (tolerance %.1f)\n", radius, mean, tolerance);
  if (mean > tolerance) ok = false;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "jpeg" && argc == 5)
    return write_jpeg(argv[2], std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
  if ((command == "pwg" || command == "urf") && (argc == 3 || argc == 5 || argc == 6)) {
    const cups_mode_t mode = command == "pwg" ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE_APPLE;
    if (argc == 3) return write_pwg(argv[2], PwgKind::WHOLE, "na_letter_8.5x11in", 1, mode) ? 0 : 1;
    return write_pwg(argv[2], PwgKind::WHOLE, argv[3], std::atoi(argv[4]), mode,
                     argc == 6 ? std::atoi(argv[5]) : -1)
               ? 0
               : 1;
  }
  if (command == "pwg-truncated" && argc == 3) return write_pwg(argv[2], PwgKind::TRUNCATED) ? 0 : 1;
  if (command == "pwg-huge" && argc == 3) return write_pwg(argv[2], PwgKind::HUGE_PAGE) ? 0 : 1;
  if (command == "png" && argc == 5)
    return write_png(argv[2], std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
  if (command == "urf-huge" && argc == 3)
    return write_pwg(argv[2], PwgKind::HUGE_PAGE, "na_letter_8.5x11in", 1, CUPS_RASTER_WRITE_APPLE) ? 0 : 1;
  if (command == "compare" && (argc == 4 || argc == 9)) {
    int box[4];
    for (int i = 0; i < 4 && argc == 9; ++i) box[i] = std::atoi(argv[4 + i]);
    return compare(argv[2], std::atof(argv[3]), argc == 9 ? box : nullptr,
                   argc == 9 ? std::atoi(argv[8]) : 0);
  }
  std::fprintf(stderr, "usage: image_tool jpeg|png|pwg|pwg-truncated|pwg-huge|urf|urf-huge|compare ...\n");
  return 2;
}
