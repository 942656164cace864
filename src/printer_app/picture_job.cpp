// SPDX-License-Identifier: Apache-2.0
// PDF documents and pictures. Every decoder is the library's own, and every error it reports
// ends the job with the reason: libpng and libjpeg through their error handlers (a picture cut
// short or garbled is refused, not printed in part), poppler's pdftoppm and pdfinfo by their
// exit status, page by page, each within a time limit and a memory limit (printer/child.h runs
// them). A decoded picture is placed on the page by PAPPL (papplJobFilterImage) and printed as
// raster pages are.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h uses FILE without including it.
#include <jerror.h>
#include <jpeglib.h>

#include "printer/bit_image.h"
#include "printer/child.h"
#include "printer_app/app_state.h"
#include "printer_app/driver.h"
#include "printer_app/job_output.h"
#include "printer_app/picture_job.h"

namespace quarndel::printer_app {

namespace {

// A picture beyond these is refused rather than decoded: the print line is 8 inches, so more
// pixels than this only cost memory.
constexpr std::size_t MAX_PICTURE_BYTES = 64 << 20;
constexpr int MAX_PICTURE_SIDE = 20000;
// A progressive JPEG of more scans than this is refused: each scan costs a pass over the whole
// picture, so a small file of many scans keeps a job busy for a long time.
constexpr int MAX_JPEG_SCANS = 500;
// Whether quarndel-pdf takes the memory limit of --pdf-memory (its address space): poppler
// renders a page of 16 by 24 inches at 180 dpi in 12 MB. A build with AddressSanitizer reserves
// terabytes of address space and takes none.
#ifdef QUARNDEL_SANITIZED
constexpr bool PDF_CONVERTER_LIMITED = false;
#else
constexpr bool PDF_CONVERTER_LIMITED = true;
#endif
// A page of quarndel-pdf's output longer than this is refused: a bitmap page of 16 by 24 inches
// is 6 MB.
constexpr unsigned long long MAX_PAGE_BYTES = 64ull << 20;
// What of poppler's output is kept.
constexpr std::size_t MAX_TOOL_OUTPUT = 1 << 20;

// ---- Pictures -------------------------------------------------------------------------------

// A picture in 8-bit grey, 0 black, line after line from the top.
struct Picture {
  int width = 0;
  int height = 0;
  int ppi = 0;  // 0: not stated
  unsigned char* pixels = nullptr;
  std::FILE* file = nullptr;
  char message[JMSG_LENGTH_MAX] = "";
};

std::size_t max_picture_bytes(pappl_job_t* job) {
  int width = 0, height = 0;
  const std::size_t pappl_limit =
      papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &width, &height);
  return pappl_limit > 0 ? std::min(pappl_limit, MAX_PICTURE_BYTES) : MAX_PICTURE_BYTES;
}

// False, with the reason in the message, for a picture too large to decode.
bool fits(Picture& picture, std::size_t width, std::size_t height, std::size_t max_bytes) {
  if (width > 0 && height > 0 && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE &&
      width * height <= max_bytes) {
    return true;
  }
  std::snprintf(picture.message, sizeof(picture.message), "The picture is too large: %zu x %zu pixels.",
                width, height);
  return false;
}

// libpng and libjpeg report errors by a long jump back to where decoding began. The decoders
// below keep what must outlive such a jump in their caller's Picture and reader records and
// hold no object that has a destructor.

struct PngReader {
  Picture* picture;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
};

void png_failed(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->picture->message, sizeof(reader->picture->message),
                "The PNG picture cannot be read: %s.", message);
  png_longjmp(png, 1);
}

// Warnings (an unusual colour profile, say) leave the picture printable.
void png_warned(png_structp /*png*/, png_const_charp /*message*/) {}

bool decode_png(PngReader& reader, std::size_t max_bytes) {
  Picture& picture = *reader.picture;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_failed, png_warned);
  if (reader.png) reader.info = png_create_info_struct(reader.png);
  if (!reader.png || !reader.info) {
    std::snprintf(picture.message, sizeof(picture.message), "Out of memory for the PNG picture.");
    return false;
  }
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_init_io(reader.png, picture.file);
  png_read_info(reader.png, reader.info);
  if (!fits(picture, png_get_image_width(reader.png, reader.info),
            png_get_image_height(reader.png, reader.info), max_bytes)) {
    return false;
  }
  // To 8-bit grey over white paper, whatever the picture's colour type and depth.
  png_set_expand(reader.png);
  png_set_strip_16(reader.png);
  if (png_get_color_type(reader.png, reader.info) & PNG_COLOR_MASK_COLOR)
    png_set_rgb_to_gray_fixed(reader.png, 1, -1, -1);
  png_color_16 white{0, 255, 255, 255, 255};
  png_set_background(reader.png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  picture.width = static_cast<int>(png_get_image_width(reader.png, reader.info));
  picture.height = static_cast<int>(png_get_image_height(reader.png, reader.info));
  if (png_get_rowbytes(reader.png, reader.info) != static_cast<std::size_t>(picture.width)) {
    std::snprintf(picture.message, sizeof(picture.message), "The PNG picture's colours cannot be made grey.");
    return false;
  }
  const std::size_t width = static_cast<std::size_t>(picture.width);
  picture.pixels = static_cast<unsigned char*>(std::malloc(width * static_cast<std::size_t>(picture.height)));
  reader.rows =
      static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<std::size_t>(picture.height)));
  if (!picture.pixels || !reader.rows) {
    std::snprintf(picture.message, sizeof(picture.message), "Out of memory for the PNG picture.");
    return false;
  }
  for (int y = 0; y < picture.height; ++y)
    reader.rows[y] = picture.pixels + width * static_cast<std::size_t>(y);
  png_read_image(reader.png, reader.rows);
  // To the end of the file: a picture cut short after its last line is refused too.
  png_read_end(reader.png, nullptr);
  const png_uint_32 x_ppi = png_get_x_pixels_per_inch(reader.png, reader.info);
  picture.ppi = x_ppi == png_get_y_pixels_per_inch(reader.png, reader.info) ? static_cast<int>(x_ppi) : 0;
  return true;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char* message;
  std::size_t message_size;
};

struct JpegReader {
  Picture* picture;
  jpeg_decompress_struct info;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  bool created = false;
};

void jpeg_failed(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  std::snprintf(errors->message, errors->message_size, "The JPEG picture cannot be read: %s.", text);
  std::longjmp(errors->jump, 1);
}

// libjpeg makes up the rest of a picture whose data stops early and carries on; here that is an
// error, as it is for the other formats.
void jpeg_warned(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level == -1 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) jpeg_failed(info);
}

void jpeg_progress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > MAX_JPEG_SCANS) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->message, errors->message_size, "The JPEG picture has more than %d scans.",
                  MAX_JPEG_SCANS);
    std::longjmp(errors->jump, 1);
  }
}

bool decode_jpeg(JpegReader& reader, std::size_t max_bytes) {
  Picture& picture = *reader.picture;
  reader.info.err = jpeg_std_error(&reader.errors.manager);
  reader.errors.manager.error_exit = jpeg_failed;
  reader.errors.manager.emit_message = jpeg_warned;
  reader.errors.message = picture.message;
  reader.errors.message_size = sizeof(picture.message);
  if (setjmp(reader.errors.jump)) return false;
  jpeg_create_decompress(&reader.info);
  reader.created = true;
  reader.progress.progress_monitor = jpeg_progress;
  reader.info.progress = &reader.progress;
  jpeg_stdio_src(&reader.info, picture.file);
  jpeg_read_header(&reader.info, TRUE);
  reader.info.out_color_space = JCS_GRAYSCALE;
  reader.info.quantize_colors = FALSE;
  jpeg_calc_output_dimensions(&reader.info);
  if (!fits(picture, reader.info.output_width, reader.info.output_height, max_bytes)) return false;
  picture.width = static_cast<int>(reader.info.output_width);
  picture.height = static_cast<int>(reader.info.output_height);
  picture.pixels = static_cast<unsigned char*>(
      std::malloc(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)));
  if (!picture.pixels) {
    std::snprintf(picture.message, sizeof(picture.message), "Out of memory for the JPEG picture.");
    return false;
  }
  jpeg_start_decompress(&reader.info);
  while (reader.info.output_scanline < reader.info.output_height) {
    JSAMPROW row = picture.pixels + static_cast<std::size_t>(reader.info.output_scanline) * picture.width;
    jpeg_read_scanlines(&reader.info, &row, 1);
  }
  jpeg_finish_decompress(&reader.info);
  if (reader.info.density_unit == 1 && reader.info.X_density == reader.info.Y_density) {
    picture.ppi = reader.info.X_density;
  } else if (reader.info.density_unit == 2 && reader.info.X_density == reader.info.Y_density) {
    picture.ppi = reader.info.X_density * 254 / 100;
  }
  return true;
}

enum class PictureFormat { png, jpeg };

// A PNG or JPEG picture: decoded to grey, then placed and printed by PAPPL's image code.
bool print_picture(pappl_job_t* job, pappl_device_t* device, PictureFormat format) {
  Picture picture;
  const char* path = papplJobGetFilename(job);
  picture.file = path ? std::fopen(path, "rb") : nullptr;
  if (!picture.file) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to read the document: ") + std::strerror(errno));
    return false;
  }
  bool decoded = false;
  const std::size_t max_bytes = max_picture_bytes(job);
  if (format == PictureFormat::png) {
    PngReader reader{&picture};
    decoded = decode_png(reader, max_bytes);
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    std::free(reader.rows);
  } else {
    JpegReader reader{&picture, {}, {}, {}};
    decoded = decode_jpeg(reader, max_bytes);
    if (reader.created) jpeg_destroy_decompress(&reader.info);
  }
  std::fclose(picture.file);
  bool ok = decoded;
  if (!decoded) {
    refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, picture.message);
  } else {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    // PAPPL smooths a photograph as it scales it, and keeps a drawing's edges sharp.
    ok = papplJobFilterImage(job, device, options, picture.pixels, picture.width, picture.height, 1,
                             picture.ppi, format == PictureFormat::jpeg);
    papplJobDeletePrintOptions(options);
  }
  std::free(picture.pixels);
  return ok;
}

// ---- PDF --------------------------------------------------------------------------------------

// The time pdfinfo may take over a document, and quarndel-pdf over a document besides its pages:
// half the time a page may take (--pdf-seconds), which pdftoppm has for each page.
int document_seconds(const App& app) {
  return (app.pdf_page_seconds + 1) / 2;
}

// Runs one of poppler's programs with its input closed, within its time limit and the memory
// limit of --pdf-memory, and waits for it; `output`, when given, gets what it writes. It is
// killed when the job stops. Its messages are read, to tell a failure to allocate memory.
ChildEnd run_poppler(pappl_job_t* job, const App& app, std::vector<std::string> arguments, int seconds,
                     std::string* output) {
  ChildSetup setup;
  setup.arguments = std::move(arguments);
  setup.output = output ? ChildStream::pipe : ChildStream::null;
  setup.messages = ChildStream::pipe;
  setup.seconds = seconds;
  setup.memory_bytes = app.pdf_memory_bytes;
  setup.stops = [job, &app] { return job_stops(job, &app); };
  return run_child(setup, {}, [output](std::string_view bytes) {
    if (output->size() < MAX_TOOL_OUTPUT) output->append(bytes);
    return ChildTaken::more;
  });
}

// The number of pages in pdfinfo's report; 0 when it names none.
int pages_reported(const std::string& output) {
  const std::size_t at = output.find("\nPages:");
  const std::size_t start = at == std::string::npos ? output.rfind("Pages:", 0) : at + 1;
  if (start == std::string::npos) return 0;
  return std::atoi(output.c_str() + start + 6);
}

// What the job's message adds when poppler went over its memory limit.
std::string within_memory(const ChildEnd& end) {
  return " within the memory limit of " + std::to_string(end.memory_bytes >> 20) + " MB (--pdf-memory)";
}

// The width and height of a binary 8-bit PGM file (P5), its header read; false for others.
bool read_pgm_header(std::FILE* file, int& width, int& height) {
  char magic[3] = {};
  int maxval = 0;
  if (std::fscanf(file, "%2s", magic) != 1 || std::strcmp(magic, "P5") != 0) return false;
  int* fields[] = {&width, &height, &maxval};
  for (int* field : fields) {
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
      if (c == '#') {
        while (c != '\n' && c != EOF) c = std::fgetc(file);
      }
      c = std::fgetc(file);
    }
    std::ungetc(c, file);
    if (std::fscanf(file, "%d", field) != 1) return false;
  }
  std::fgetc(file);  // the one white-space byte before the pixels
  return width > 0 && height > 0 && maxval == 255;
}

// Prints one page that pdftoppm wrote, each band as it is made; false when the device fails or
// the page is no whole PGM.
bool print_pgm_page(const std::string& path, const BitImageMode& mode, DeviceOutput& device,
                    std::string& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  int width = 0, height = 0;
  if (!file || !read_pgm_header(file, width, height)) {
    if (file) std::fclose(file);
    return false;
  }
  bool ok = true;
  BitImagePage page(mode, {width, height, mode.x_dpi, mode.y_dpi, false}, out);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    ok = std::fread(line.data(), 1, line.size(), file) == line.size();
    if (!ok) break;
    page.add_line(line.data());
    ok = send_to_device(device, out.data(), out.size());
    out.clear();
  }
  page.finish();
  std::fclose(file);
  return ok;
}

}  // namespace

bool print_png(pappl_job_t* job, pappl_device_t* device, void* /*app*/) {
  return print_picture(job, device, PictureFormat::png);
}

bool print_jpeg(pappl_job_t* job, pappl_device_t* device, void* /*app*/) {
  return print_picture(job, device, PictureFormat::jpeg);
}

namespace {

// quarndel-pdf in a child of its own, within a time and a memory limit and stopped with the
// job: the text of text-like pages in the printer's fonts, the rest as bit images. Its pages
// come framed ("page N LENGTH", a line end, and the page's bytes), and each goes to the printer
// whole, so that a job stopped or failed ends at a page's end.
bool print_pdf_converted(pappl_job_t* job, pappl_device_t* device, const App& app, const char* document,
                         int first_page, int last_page, pappl_content_t content, ipp_quality_t quality) {
  ChildSetup setup;
  const char* optimize = content == PAPPL_CONTENT_TEXT                                          ? "text"
                         : (content == PAPPL_CONTENT_PHOTO || content == PAPPL_CONTENT_GRAPHIC) ? "image"
                                                                                                : "auto";
  setup.arguments = {app.pdf_converter,
                     "--frames",
                     "--explain",
                     std::string("--driver=") + model_of(papplJobGetPrinter(job)).name,
                     quality == IPP_QUALITY_DRAFT ? "--quality=draft" : "--quality=letter",
                     std::string("--mode=") + optimize,
                     "--pages=" + std::to_string(first_page) + "-" + std::to_string(last_page),
                     "--",
                     document};
  setup.output = ChildStream::pipe;
  setup.messages = ChildStream::pipe;
  setup.seconds = document_seconds(app) + app.pdf_page_seconds * (last_page - first_page + 1);
  setup.memory_bytes = PDF_CONVERTER_LIMITED ? app.pdf_memory_bytes : 0;
  setup.stops = [&] { return job_stops(job, &app); };
  DeviceOutput sent = start_device_output(job, device);
  std::string out = job_start_bytes();
  send_to_device(sent, out.data(), out.size());
  std::string header;
  std::string page;
  unsigned long long left = 0;
  bool in_page = false;
  bool garbled = false;
  int printed = 0;
  const ChildEnd end = run_child(setup, {}, [&](std::string_view bytes) {
    while (!bytes.empty()) {
      if (!in_page) {
        const std::size_t line_end = bytes.find('\n');
        header.append(bytes.substr(0, line_end));
        int number = 0;
        if (header.size() > 64 ||
            (line_end != std::string_view::npos &&
             (std::sscanf(header.c_str(), "page %d %llu", &number, &left) != 2 || left > MAX_PAGE_BYTES))) {
          garbled = true;
          return ChildTaken::refuse;
        }
        if (line_end == std::string_view::npos) return ChildTaken::more;
        bytes.remove_prefix(line_end + 1);
        header.clear();
        page.clear();
        in_page = true;
      }
      const std::size_t taken = static_cast<std::size_t>(std::min<unsigned long long>(left, bytes.size()));
      page.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      left -= taken;
      if (left == 0) {
        in_page = false;
        if (!send_to_device(sent, page.data(), page.size())) return ChildTaken::refuse;
        ++printed;
        papplJobSetImpressionsCompleted(job, 1);
      }
    }
    return ChildTaken::more;
  });
  // A stream that ends inside a page's frame is no whole stream of pages.
  if (in_page || !header.empty()) garbled = true;
  // How each page printed, and why, goes to the job's log.
  std::size_t at = 0;
  while (at < end.messages.size()) {
    std::size_t line_end = end.messages.find('\n', at);
    if (line_end == std::string::npos) line_end = end.messages.size();
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", end.messages.substr(at, line_end - at).c_str());
    at = line_end + 1;
  }
  out = job_end_bytes();
  send_to_device(sent, out.data(), out.size());
  papplJobSetImpressions(job, printed);
  if (refused_at_end(job, app, sent)) return false;
  if (papplJobIsCanceled(job)) return true;
  if (garbled || !child_succeeded(end)) {
    std::string why = garbled ? "wrote no stream of pages" : child_end_text(end);
    // Its own last message says what was wrong with the document.
    std::string said = end.messages;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    said = said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
    if (!garbled && end.kind == ChildEndKind::exited && !said.empty()) why += ": " + said;
    refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
               "The PDF document cannot be printed: quarndel-pdf " + why + ".");
    return false;
  }
  return true;
}

}  // namespace

bool print_pdf(pappl_job_t* job, pappl_device_t* device, void* data) {
  const App& app = *static_cast<const App*>(data);
  const BitImageMode mode = model_of(papplJobGetPrinter(job)).mode;
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  const int first_page = static_cast<int>(options->first_page);
  const int last_page = static_cast<int>(std::min<unsigned>(options->last_page, INT_MAX));
  const pappl_content_t content = options->print_content_optimize;
  const ipp_quality_t quality = options->print_quality;
  papplJobDeletePrintOptions(options);
  const char* document = papplJobGetFilename(job);
  if (!document) return false;
  std::string report;
  const ChildEnd info = run_poppler(job, app, {app.pdf_info, document}, document_seconds(app), &report);
  const int pages = child_succeeded(info) ? pages_reported(report) : 0;
  if (pages <= 0) {
    if (app.stopping && !papplJobIsCanceled(job)) {
      refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, INTERRUPTED_BY_SHUTDOWN);
    } else if (!job_stops(job, &app)) {
      refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                 info.kind == ChildEndKind::out_of_memory
                     ? "The PDF document cannot be read" + within_memory(info) + "."
                     : std::string("The PDF document cannot be read."));
    }
    return papplJobIsCanceled(job);
  }
  if (!app.pdf_converter.empty()) {
    if (first_page > pages) return true;
    return print_pdf_converted(job, device, app, document, first_page, std::min(last_page, pages), content,
                               quality);
  }
  std::string folder = document;
  folder = folder.substr(0, folder.rfind('/')) + "/pdf-XXXXXX";
  if (!mkdtemp(folder.data())) {
    refuse_job(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               std::string("Unable to make a folder for the pages: ") + std::strerror(errno));
    return false;
  }
  const std::string page_file = folder + "/page";
  // A page larger than a raster page may be is cut to that size.
  const std::string max_width = std::to_string(MAX_PAGE_INCHES_WIDE * mode.x_dpi);
  const std::string max_height = std::to_string(MAX_PAGE_INCHES_LONG * mode.y_dpi);
  DeviceOutput sent = start_device_output(job, device);
  std::string out = job_start_bytes();
  bool ok = send_to_device(sent, out.data(), out.size());
  out.clear();
  int printed = 0;
  for (int number = first_page; ok && number <= std::min(last_page, pages) && !job_stops(job, &app);
       ++number) {
    const std::string page = std::to_string(number);
    const ChildEnd rendered = run_poppler(
        job, app,
        {app.pdf_renderer, "-gray", "-rx", std::to_string(mode.x_dpi), "-ry", std::to_string(mode.y_dpi),
         "-W", max_width, "-H", max_height, "-f", page, "-l", page, "-singlefile", document, page_file},
        app.pdf_page_seconds, nullptr);
    if (rendered.kind == ChildEndKind::stopped) break;
    if (!child_succeeded(rendered) || !print_pgm_page(page_file + ".pgm", mode, sent, out)) {
      ok = false;
      if (!sent.failed) {
        std::string message = "Page " + page + " of the PDF document cannot be rendered.";
        if (rendered.kind == ChildEndKind::timed_out) {
          message = "Page " + page + " of the PDF document took longer than " +
                    std::to_string(app.pdf_page_seconds) + " s to render.";
        } else if (rendered.kind == ChildEndKind::out_of_memory) {
          message =
              "Page " + page + " of the PDF document cannot be rendered" + within_memory(rendered) + ".";
        }
        refuse_job(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, message);
      }
    } else {
      ++printed;
      papplJobSetImpressionsCompleted(job, 1);
    }
    unlink((page_file + ".pgm").c_str());
  }
  rmdir(folder.c_str());
  out += job_end_bytes();
  ok = send_to_device(sent, out.data(), out.size()) && ok;
  papplJobSetImpressions(job, printed);
  if (refused_at_end(job, app, sent)) return false;
  return ok;
}

}  // namespace quarndel::printer_app
