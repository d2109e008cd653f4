// Writes the benchmark documents with MuPDF's PDF writer:
//   text.pdf        dense paragraphs in a base-14 font, US Letter
//   text-short.pdf  its first tenth (at least one page)
//   vector.pdf      plots: thousands of stroked and filled paths per page
//   vector-short.pdf  its first fifth (at least one page)
//   scan-short.pdf  one 2480x3508 JPEG per page (a scanned book)
//   scan-long.pdf   the same page images, cycled to a longer book
//   scan-large-short.pdf, scan-large-long.pdf  the same page images placed at
//                   96 dpi (1860 x 2631 pt pages), as converters do with pictures
//                   that carry no resolution
//   vector-a0.pdf   a poster: a grid of plot panels on A0 pages
//
// usage: make_bench_docs OUTDIR TEXT_PAGES VECTOR_PAGES SCAN_SHORT_PAGES SCAN_LONG_PAGES
//                        LARGE_SCAN_SHORT_PAGES LARGE_SCAN_LONG_PAGES A0_PAGES

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Xorshift generator with a fixed seed per use, so every run writes the same documents. The
// constructor's +1 turns seed 0 into state 1 rather than 0, a state that xorshift never leaves.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Returns bits 16 to 47 of the 64-bit state.
        return uint32_t(s >> 16);
    }
    // Both ends are inclusive and hi must not be below lo: range(-6, 6) takes next() % 13, giving
    // 0..12, then adds -6.
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
    // Uses the low 24 bits over 2^24, so the result lies in [0, 1): 0xffffff gives about
    // 0.99999994.
    double unit() { return (next() & 0xffffff) / double(0x1000000); }
};

// The format attribute marks argument 3 as a printf format with its values from argument 4, so the
// compiler checks every call.
void append(fz_context *ctx, fz_buffer *buf, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void append(fz_context *ctx, fz_buffer *buf, const char *fmt, ...)
{
    // vsnprintf returns the length the whole text would need, so a line over 511 bytes is cut at
    // 511. The min below copies what fits, without the terminating nul.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int len = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // An empty result or a formatting error appends nothing.
    if (len > 0)
        fz_append_data(ctx, buf, line, size_t(len) < sizeof line ? size_t(len) : sizeof line - 1);
}

// Adds a page from its resources and content stream at the end of the
// document, and drops both.
void add_page(fz_context *ctx, pdf_document *doc, fz_rect box, pdf_obj *resources,
              fz_buffer *contents)
{
    // Index -1 appends the page after the last one. The page reference, the content buffer and the
    // resources dictionary are each dropped here, so callers must not drop them again.
    pdf_obj *page = pdf_add_page(ctx, doc, box, 0, resources, contents);
    pdf_insert_page(ctx, doc, -1, page);
    pdf_drop_obj(ctx, page);
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, resources);
}

// Makes a document, lets fill add its pages and saves it compressed at path.
template <typename Fill> void write_document(fz_context *ctx, const char *path, Fill fill)
{
    // fill runs inside the frame, so its MuPDF errors end up here as well. fz_always drops the
    // document on both paths, and the rethrow hands the error to the caller's frame.
    pdf_document *doc = pdf_create_document(ctx);
    fz_try (ctx) {
        fill(doc);
        pdf_write_options opts = pdf_default_write_options;
        // The "z" option compresses the streams on save.
        pdf_parse_write_options(ctx, &opts, "z");
        pdf_save_document(ctx, doc, path, &opts);
    }
    fz_always (ctx)
        pdf_drop_document(ctx, doc);
    fz_catch (ctx)
        fz_rethrow(ctx);
}

// Page boxes in points (1/72 inch).
const fz_rect letter = {0, 0, 612, 792};
const fz_rect a4 = {0, 0, 595, 842};
const fz_rect a0 = {0, 0, 2384, 3370};
// A 2480 x 3508 picture at 96 dpi.
const fz_rect scan_at_96dpi = {0, 0, 1860, 2631};

// Plain lowercase ASCII words with no parentheses or backslashes, so they can go into PDF string
// literals unescaped and fit WinAnsiEncoding.
const char *const words[] = {
    "the",      "of",      "and",        "page",      "render",    "document",    "picture",
    "which",    "between", "resolution", "measure",   "pixel",     "colour",      "through",
    "within",   "library", "context",    "transform", "bitmap",    "encoded",     "quality",
    "memory",   "output",  "against",    "a",         "to",        "in",          "is",
    "that",     "for",     "as",         "with",      "directory", "performance", "archive",
    "scanned",  "vector",  "paragraph",  "margin",    "typeset",   "although",    "therefore",
    "consider", "results", "figure",     "section",   "chapter",   "appendix",
};
// Derived from the array, so words can be added without changing anything else.
const int word_count = int(sizeof words / sizeof words[0]);

// Every page uses the same two font objects, which are added once through the page resources.
void write_text_pdf(fz_context *ctx, const char *path, int pages)
{
    write_document(ctx, path, [&](pdf_document *doc) {
        // Both fonts are base-14 Type1 fonts named only by BaseFont, so no font program is
        // embedded.
        pdf_obj *font = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Times-Roman");
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        pdf_obj *bold = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, bold, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, bold, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, bold, PDF_NAME(BaseFont), "Helvetica-Bold");
        pdf_dict_put(ctx, bold, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));

        // Seed 1 on every call makes text-short.pdf the exact first pages of text.pdf, since both
        // draw the same sequence.
        Rng rng(1);
        for (int pg = 0; pg < pages; pg++) {
            // A fresh resources dictionary for each page; add_page drops it.
            pdf_obj *res = pdf_new_dict(ctx, doc, 1);
            pdf_obj *fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 2);
            pdf_dict_puts(ctx, fonts, "F1", font);
            pdf_dict_puts(ctx, fonts, "F2", bold);

            fz_buffer *buf = fz_new_buffer(ctx, 16384);
            // Heading in bold at 72,740; the body uses 9.5 pt type, 11 pt leading (TL) and starts
            // at 72,718.
            append(ctx, buf, "BT /F2 14 Tf 72 740 Td (Section %d) Tj ET\n", pg + 1);
            append(ctx, buf, "BT /F1 9.5 Tf 11 TL 72 718 Td\n");
            // About 60 lines of 100 characters: a dense page of prose.
            for (int line = 0; line < 58; line++) {
                if (line % 12 == 11) {
                    append(ctx, buf, "T*\n"); // paragraph break
                    continue;
                }
                char text[160];
                size_t len = 0;
                // The longest word plus its space is 12 characters, so len stays at or below 107 +
                // 12 = 119 and snprintf never truncates inside the 160-byte buffer.
                while (len < 108) {
                    const char *word = words[rng.range(0, word_count - 1)];
                    len += size_t(snprintf(text + len, sizeof text - len, "%s ", word));
                }
                // The ' operator moves down by the leading and shows the string.
                append(ctx, buf, "(%s) '\n", text);
            }
            // Closes the body text object and prints the page number near the bottom of the page.
            append(ctx, buf, "ET\nBT /F1 9 Tf 300 40 Td (%d) Tj ET\n", pg + 1);
            add_page(ctx, doc, letter, res, buf);
        }
        // Drops this function's own references once every page has put the fonts.
        pdf_drop_obj(ctx, font);
        pdf_drop_obj(ctx, bold);
    });
}

// One plot panel: frame, grid, a filled band, three long polylines, one series
// stroked segment by segment and a cloud of filled square markers.
void write_panel(fz_context *ctx, fz_buffer *buf, Rng &rng, double x0, double y0, double pw,
                 double ph)
{
    // q here and Q at the end keep the panel's widths and colours from reaching the next panel.
    // The frame is stroked at 0.5 pt in black.
    append(ctx, buf, "q 0.5 w 0 G %.2f %.2f %.2f %.2f re S\n", x0, y0, pw, ph);
    append(ctx, buf, "0.2 w 0.8 G\n");
    // Nine inner grid lines each way, at every tenth of the panel, in 0.2 pt light grey.
    for (int i = 1; i < 10; i++) {
        append(ctx, buf, "%.2f %.2f m %.2f %.2f l S\n", x0 + pw * i / 10, y0, x0 + pw * i / 10,
               y0 + ph);
        append(ctx, buf, "%.2f %.2f m %.2f %.2f l S\n", x0, y0 + ph * i / 10, x0 + pw,
               y0 + ph * i / 10);
    }
    const int points = 1500;
    // 6.283 is about 2π, so over t from 0 to 1 the band's curve makes f1 cycles, between 2 and 8.
    const double f1 = 2 + rng.unit() * 6, ph1 = rng.unit() * 6;

    // Filled band under the first curve.
    append(ctx, buf, "0.85 0.9 1 rg %.2f %.2f m\n", x0, y0);
    // Every fifth point gives 301 vertices. The path is then closed down to the baseline and
    // filled.
    for (int i = 0; i <= points; i += 5) {
        double t = double(i) / points;
        append(ctx, buf, "%.2f %.2f l\n", x0 + pw * t,
               y0 + ph * (0.5 + 0.3 * sin(f1 * t * 6.283 + ph1)));
    }
    append(ctx, buf, "%.2f %.2f l h f\n", x0 + pw, y0);

    const char *colours[] = {"0.1 0.2 0.8 RG", "0.8 0.2 0.1 RG", "0.1 0.6 0.2 RG"};
    // Three single paths of 1501 vertices each. v stays within 0.5 ± (0.35 + 0.025), inside the
    // panel.
    for (int s = 0; s < 3; s++) {
        double a = 0.1 + 0.25 * rng.unit(), f = 1 + rng.unit() * 12, p = rng.unit() * 6;
        append(ctx, buf, "%s 0.6 w\n", colours[s]);
        for (int i = 0; i <= points; i++) {
            double t = double(i) / points;
            double v = 0.5 + a * sin(f * t * 6.283 + p) + 0.05 * (rng.unit() - 0.5);
            append(ctx, buf, "%.2f %.2f %c\n", x0 + pw * t, y0 + ph * v, i ? 'l' : 'm');
        }
        append(ctx, buf, "S\n");
    }

    // A noisy series, each segment its own path.
    append(ctx, buf, "0.5 0.1 0.6 RG 0.4 w\n");
    // A random walk, with steps of up to ±0.02 clamped to 0.05..0.95. It is drawn as 1000 separate
    // stroked paths.
    double prev = 0.5;
    for (int i = 0; i < 1000; i++) {
        double v = prev + 0.04 * (rng.unit() - 0.5);
        v = v < 0.05 ? 0.05 : v > 0.95 ? 0.95 : v;
        append(ctx, buf, "%.2f %.2f m %.2f %.2f l S\n", x0 + pw * i / 1000, y0 + ph * prev,
               x0 + pw * (i + 1) / 1000, y0 + ph * v);
        prev = v;
    }

    // Scatter markers.
    for (int i = 0; i < 800; i++) {
        // The fill colour changes every 200 markers, giving 4 colours. Each marker is its own 1.6
        // pt square path.
        if (i % 200 == 0)
            append(ctx, buf, "%.2f %.2f %.2f rg\n", rng.unit(), rng.unit() * 0.5, rng.unit());
        double mx = x0 + pw * rng.unit(), my = y0 + ph * (0.2 + 0.6 * rng.unit());
        append(ctx, buf, "%.2f %.2f 1.6 1.6 re f\n", mx, my);
    }
    append(ctx, buf, "Q\n");
}

void write_vector_pdf(fz_context *ctx, const char *path, int pages)
{
    write_document(ctx, path, [&](pdf_document *doc) {
        Rng rng(2);
        for (int pg = 0; pg < pages; pg++) {
            pdf_obj *res = pdf_new_dict(ctx, doc, 1);
            // 1 MiB is only the starting capacity; the buffer grows as the six panels append.
            fz_buffer *buf = fz_new_buffer(ctx, 1 << 20);
            // Three rows of two 230 x 205 pt panels. The right edge is at 550 and the top at 735,
            // both inside the 612 x 792 page.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 2; c++)
                    write_panel(ctx, buf, rng, 60 + c * 260, 60 + r * 235, 230, 205);
            add_page(ctx, doc, letter, res, buf);
        }
    });
}

// Three columns of four panels on each A0 page, with the same thin strokes as
// the Letter plots.
void write_poster_pdf(fz_context *ctx, const char *path, int pages)
{
    write_document(ctx, path, [&](pdf_document *doc) {
        Rng rng(3);
        const double margin = 100, gap = 40;
        // Panel size: (2384 - 200 - 80) / 3 ≈ 701.3 pt wide and (3370 - 200 - 120) / 4 = 762.5 pt
        // high.
        const double pw = (a0.x1 - 2 * margin - 2 * gap) / 3;
        const double ph = (a0.y1 - 2 * margin - 3 * gap) / 4;
        for (int pg = 0; pg < pages; pg++) {
            pdf_obj *res = pdf_new_dict(ctx, doc, 1);
            fz_buffer *buf = fz_new_buffer(ctx, 4 << 20);
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 3; c++)
                    write_panel(ctx, buf, rng, margin + c * (pw + gap), margin + r * (ph + gap), pw,
                                ph);
            add_page(ctx, doc, a0, res, buf);
        }
    });
}

// A4 at 300 dpi, matching the density written into each JPEG.
const int scan_w = 2480, scan_h = 3508;

// A scanned page: tinted paper with grain and a darker gutter, lines of
// letter-like strokes, a page number. The seed varies everything.
std::vector<unsigned char> make_scan(int seed)
{
    // The +100 keeps the picture seeds (0 and up) apart from seeds 1 to 3 used by the documents.
    Rng rng(uint64_t(seed) + 100);
    // Packed RGB, 2480 × 3508 × 3 = 26,099,520 bytes per picture.
    std::vector<unsigned char> img(size_t(scan_w) * scan_h * 3);
    // Lowest value: 226 - 40 shade - 3 grain = 183 for red and 157 for blue; highest: 241. The
    // casts below therefore never wrap.
    const int tint_r = 232 + rng.range(-6, 6), tint_g = 226 + rng.range(-6, 6),
              tint_b = 208 + rng.range(-8, 8);
    // Odd seeds shade the left edge and even seeds the right, like facing pages.
    const bool gutter_left = seed % 2;
    for (int y = 0; y < scan_h; y++) {
        unsigned char *row = &img[size_t(y) * scan_w * 3];
        for (int x = 0; x < scan_w; x++) {
            int edge = gutter_left ? x : scan_w - 1 - x;
            // Darkening falls from 40 at the outer edge to 0 at 200 px: an edge distance of 50
            // gives 30.
            int shade = edge < 200 ? (200 - edge) / 5 : 0;
            int grain = int(rng.next() % 7) - 3;
            row[3 * x + 0] = (unsigned char)(tint_r - shade + grain);
            row[3 * x + 1] = (unsigned char)(tint_g - shade + grain);
            row[3 * x + 2] = (unsigned char)(tint_b - shade + grain);
        }
    }
    // Clips only at the right and bottom edges; every caller passes coordinates well inside the
    // top and left margins.
    auto ink = [&](int x, int y, int w, int h) {
        for (int yy = y; yy < y + h && yy < scan_h; yy++)
            for (int xx = x; xx < x + w && xx < scan_w; xx++) {
                unsigned char *p = &img[(size_t(yy) * scan_w + xx) * 3];
                int v = 30 + int(rng.next() % 40);
                p[0] = (unsigned char)v;
                p[1] = (unsigned char)v;
                p[2] = (unsigned char)(v + 5);
            }
    };
    // The margin is 240..280 px and the line pitch 47..53 px.
    const int margin = 260 + rng.range(-20, 20);
    const int line_h = 50 + rng.range(-3, 3);
    const int skew = rng.range(-3, 3); // pixels of drift per 1000 px
    // Lines run from about 300 px down to 300 px above the bottom; one line in 15 is left empty.
    for (int top = 300 + rng.range(0, 40); top + line_h < scan_h - 300; top += line_h) {
        if (rng.range(0, 14) == 0)
            continue; // paragraph gap
        // One line in six starts 80 px in.
        int x = margin + (rng.range(0, 5) == 0 ? 80 : 0);
        // One line in four may end up to 1200 px short, like the end of a paragraph; the others
        // end up to 40 px short.
        int end = scan_w - margin - rng.range(0, rng.range(0, 3) == 0 ? 1200 : 40);
        while (x < end) {
            int letters = rng.range(1, 9);
            for (int l = 0; l < letters && x < end; l++) {
                int cw = rng.range(16, 26);
                // The baseline drifts skew rows per 1000 px: with skew 3, x = 2000 sits 6 rows
                // lower.
                int base = top + 30 + (x * skew) / 1000;
                bool tall = rng.range(0, 3) == 0;
                int hgt = tall ? 34 : 22;
                // A stem that is tall (34 px) one time in four and otherwise 22 px, then a bar at
                // x-height; a second stem and a foot are each added at random.
                ink(x + 2, base - hgt, 3, hgt);   // stem
                ink(x + 2, base - 22, cw - 6, 3); // bar
                if (rng.range(0, 1))
                    ink(x + cw - 6, base - 22, 3, 22); // second stem
                if (rng.range(0, 2) == 0)
                    ink(x + 2, base - 3, cw - 6, 3); // foot
                x += cw;
            }
            x += rng.range(14, 24);
        }
    }
    // The mark is 20, 30 or 40 px wide, by seed % 3.
    ink(scan_w / 2 - 30, scan_h - 200, 20 + 10 * (seed % 3), 30); // page number
    return img;
}

// Encodes a scan_w x scan_h RGB picture in memory.
std::vector<unsigned char> encode_jpeg(const std::vector<unsigned char> &rgb)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long out_size = 0;
    // libjpeg allocates and grows the output buffer and sets out_size when compression finishes.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = scan_w;
    cinfo.image_height = scan_h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    // Unit 1 means dots per inch, so the JFIF header records 300 dpi.
    cinfo.density_unit = 1;
    cinfo.X_density = 300;
    cinfo.Y_density = 300;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const; the rows are only read.
        JSAMPROW row = const_cast<unsigned char *>(&rgb[size_t(cinfo.next_scanline) * scan_w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out before the libjpeg buffer is freed below.
    std::vector<unsigned char> result(out, out + out_size);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return result;
}

// Adds the JPEG as an image object and returns a reference the caller owns.
pdf_obj *add_jpeg(fz_context *ctx, pdf_document *doc, const unsigned char *data, size_t size)
{
    // Made before the frame, so if it fails there is nothing to release.
    fz_buffer *buf = fz_new_buffer_from_copied_data(ctx, data, size);
    fz_image *image = nullptr;
    pdf_obj *ref = nullptr;
    // image is set inside the frame and read in fz_always, so it must be fz_var.
    fz_var(image);
    fz_try (ctx) {
        image = fz_new_image_from_buffer(ctx, buf);
        ref = pdf_add_image(ctx, doc, image);
    }
    fz_always (ctx) {
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch (ctx)
        fz_rethrow(ctx);
    return ref;
}

// One picture per page, filling a page of size box.
void write_scan_pdf(fz_context *ctx, const char *path, int pages, fz_rect box,
                    const std::vector<std::vector<unsigned char>> &jpegs)
{
    write_document(ctx, path, [&](pdf_document *doc) {
        for (int pg = 0; pg < pages; pg++) {
            // Pictures repeat in turn: with 4 pictures, page 9 uses picture 1.
            const std::vector<unsigned char> &jpeg = jpegs[size_t(pg) % jpegs.size()];
            pdf_obj *ref = add_jpeg(ctx, doc, jpeg.data(), jpeg.size());

            pdf_obj *res = pdf_new_dict(ctx, doc, 1);
            pdf_obj *xobj = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
            // The _drop form hands ref to the dictionary, so it needs no separate drop.
            pdf_dict_puts_drop(ctx, xobj, "Im0", ref);
            fz_buffer *buf = fz_new_buffer(ctx, 64);
            // Scales the unit image square to the whole box: for A4 this is "595 0 0 842 0 0 cm".
            append(ctx, buf, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", box.x1, box.y1);
            add_page(ctx, doc, box, res, buf);
        }
    });
}

// Fields in the order of the command-line arguments.
struct Counts {
    int text, vector, scan_short, scan_long, large_short, large_long, a0;
};

// Returns 0, or 1 after printing why.
int write_all(fz_context *ctx, const std::string &dir, const Counts &n,
              const std::vector<std::vector<unsigned char>> &jpegs)
{
    const auto path = [&](const char *name) { return dir + "/" + name + ".pdf"; };
    fz_try (ctx) {
        write_text_pdf(ctx, path("text").c_str(), n.text);
        // A tenth of the pages, at least one: 25 gives 2, 7 gives 1.
        write_text_pdf(ctx, path("text-short").c_str(), n.text >= 10 ? n.text / 10 : 1);
        write_vector_pdf(ctx, path("vector").c_str(), n.vector);
        // A fifth, at least one: 12 gives 2, 3 gives 1.
        write_vector_pdf(ctx, path("vector-short").c_str(), n.vector >= 5 ? n.vector / 5 : 1);
        // scan-short has exactly one page per picture, since jpegs holds scan_short pictures;
        // scan-long reuses them cyclically.
        write_scan_pdf(ctx, path("scan-short").c_str(), n.scan_short, a4, jpegs);
        write_scan_pdf(ctx, path("scan-long").c_str(), n.scan_long, a4, jpegs);
        write_scan_pdf(ctx, path("scan-large-short").c_str(), n.large_short, scan_at_96dpi, jpegs);
        write_scan_pdf(ctx, path("scan-large-long").c_str(), n.large_long, scan_at_96dpi, jpegs);
        // The first error skips all later documents; files already written stay on disk.
        write_poster_pdf(ctx, path("vector-a0").c_str(), n.a0);
    }
    fz_catch (ctx) {
        fprintf(stderr, "cannot write benchmark documents: %s\n", fz_caught_message(ctx));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly eight arguments after the program name.
    if (argc != 9) {
        fprintf(stderr,
                "usage: %s OUTDIR TEXT_PAGES VECTOR_PAGES SCAN_SHORT_PAGES SCAN_LONG_PAGES\n"
                "       LARGE_SCAN_SHORT_PAGES LARGE_SCAN_LONG_PAGES A0_PAGES\n",
                argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // atoi gives 0 for text that is not a number, which the check below rejects.
    const Counts n = {atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                      atoi(argv[6]), atoi(argv[7]), atoi(argv[8])};
    if (n.text < 1 || n.vector < 1 || n.scan_short < 1 || n.scan_long < 1 || n.large_short < 1 ||
        n.large_long < 1 || n.a0 < 1) {
        fputs("page counts must be positive\n", stderr);
        return 2;
    }

    std::vector<std::vector<unsigned char>> jpegs;
    // Encoded before MuPDF starts; each 26 MB raw picture is freed once its JPEG is made.
    for (int i = 0; i < n.scan_short; i++)
        jpegs.push_back(encode_jpeg(make_scan(i)));

    // One context serves every document.
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        fputs("cannot create mupdf context\n", stderr);
        return 1;
    }
    int status = write_all(ctx, dir, n, jpegs);
    fz_drop_context(ctx);
    return status;
}
