#include "pdf_parser.h"

#include <QDebug>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

PDFParser::PDFParser() : _ctx(nullptr), _doc(nullptr), _ctm(fz_identity), _page_num(0) {}

PDFParser::~PDFParser() {}

int PDFParser::new_context()
{
    // The default store limit keeps decoded images and fonts from piling up
    // over a long document; the pictures are the same as with no limit.
    _ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!_ctx) {
        fputs("cannot create mupdf context\n", stderr);
        return -1;
    }
    bool failed = false;
    fz_try (_ctx) {
        fz_register_document_handlers(_ctx);
    }
    fz_catch (_ctx) {
        failed = true;
    }
    if (failed) {
        fprintf(stderr, "cannot register document handlers: %s\n", fz_caught_message(_ctx));
        fz_drop_context(_ctx);
        _ctx = nullptr;
        return -1;
    }
    return 0;
}

int PDFParser::init()
{
    return new_context();
}

int PDFParser::load_pdf_document(const char *pdf_filename, int resolution)
{
    // After a failed init there is no context yet: make one the same way.
    if (!_ctx && new_context() < 0)
        return -1;

    // MuPDF tries the empty password while it opens the document; one that
    // still needs a password would only render as blank pages.
    bool failed = false;
    fz_try (_ctx) {
        _doc = fz_open_document(_ctx, pdf_filename);
        if (fz_needs_password(_ctx, _doc))
            fz_throw(_ctx, FZ_ERROR_GENERIC, "document needs a password");
    }
    fz_catch (_ctx) {
        failed = true;
    }
    if (failed) {
        fprintf(stderr, "cannot open document: %s\n", fz_caught_message(_ctx));
        free_pdf_document();
        return -1;
    }

    fz_try (_ctx) {
        _page_num = fz_count_pages(_ctx, _doc);
    }
    fz_catch (_ctx) {
        failed = true;
    }
    if (failed) {
        fprintf(stderr, "cannot count number of pages: %s\n", fz_caught_message(_ctx));
        free_pdf_document();
        return -1;
    }

    // The zoom in percent, in integer arithmetic: 277 for 200 dpi.
    float zoom = resolution * 100 / 72;
    _ctm = fz_scale(zoom / 100, zoom / 100);
    return _page_num;
}

namespace {

struct BitmapUnload {
    void operator()(FIBITMAP *dib) const { FreeImage_Unload(dib); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapUnload>;

unsigned DLL_CALLCONV read_file(void *buffer, unsigned size, unsigned count, fi_handle handle)
{
    return unsigned(fread(buffer, size, count, static_cast<FILE *>(handle)));
}

unsigned DLL_CALLCONV write_file(void *buffer, unsigned size, unsigned count, fi_handle handle)
{
    return unsigned(fwrite(buffer, size, count, static_cast<FILE *>(handle)));
}

int DLL_CALLCONV seek_file(fi_handle handle, long offset, int origin)
{
    return fseek(static_cast<FILE *>(handle), offset, origin);
}

long DLL_CALLCONV tell_file(fi_handle handle)
{
    return ftell(static_cast<FILE *>(handle));
}

// Saves dib as a JPEG file at path. FreeImage_Save does not look at the final
// flush and close of its file, so a full disk can pass unseen with a small
// picture; this opens and closes the file itself and checks both. A picture
// that is not saved whole is not left behind as a regular file.
bool save_jpeg(FIBITMAP *dib, const char *path)
{
    FILE *f = fopen(path, "w+b");
    if (!f)
        return false;
    FreeImageIO io = {read_file, write_file, seek_file, tell_file};
    bool ok = FreeImage_SaveToHandle(FIF_JPEG, dib, &io, f, JPEG_QUALITYNORMAL);
    ok = !ferror(f) && ok;
    ok = fclose(f) == 0 && ok;
    struct stat st;
    if (!ok && lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        unlink(path);
    return ok;
}

// The picture of page i: the directory as given, then "/pdf", the index with
// at least two digits and ".jpg". Built whole, however long the directory.
std::string picture_path(const std::string &dir, int i)
{
    char name[32];
    snprintf(name, sizeof name, "/pdf%02d.jpg", i);
    return dir + name;
}

// JPEG stops at this many pixels a side.
const int jpeg_max_side = 65500;

} // namespace

fz_pixmap *PDFParser::render_page(int i, bool *too_large)
{
    fz_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_irect box = fz_empty_irect;
    bool failed = false;
    fz_var(page);
    fz_var(pix);
    // The box is the one the render gives its pixmap; a page that no JPEG can
    // hold is not rendered at all, so that it costs no memory.
    fz_try (_ctx) {
        page = fz_load_page(_ctx, _doc, i);
        box = fz_round_rect(fz_transform_rect(fz_bound_page(_ctx, page), _ctm));
        if (int64_t(box.x1) - box.x0 <= jpeg_max_side && int64_t(box.y1) - box.y0 <= jpeg_max_side)
            pix = fz_new_pixmap_from_page(_ctx, page, _ctm, fz_device_rgb(_ctx), 0);
    }
    fz_always (_ctx) {
        fz_drop_page(_ctx, page);
    }
    fz_catch (_ctx) {
        failed = true;
    }
    if (failed) {
        fprintf(stderr, "cannot render page: %s\n", fz_caught_message(_ctx));
        return nullptr;
    }
    *too_large = !pix;
    return pix;
}

void PDFParser::readResource(char *filepath)
{
    // Paths are bytes, not text: Latin-1 maps every byte to one character and
    // back, so the list names the files exactly as they were saved.
    QStringList file_list;
    const std::string dir(filepath);
    const std::string temp_txt = dir + "/filename.txt";

    for (int i = 0; i < _page_num; i++) {
        bool too_large = false;
        fz_pixmap *pix = render_page(i, &too_large);
        if (too_large)
            fprintf(stderr, "cannot save picture: %s\n", picture_path(dir, i).c_str());
        if (!pix)
            continue;

        // Released at the end of this page, also when QtCore throws.
        auto drop_pixmap = [this](fz_pixmap *p) { fz_drop_pixmap(_ctx, p); };
        std::unique_ptr<fz_pixmap, decltype(drop_pixmap)> pixmap(pix, drop_pixmap);

        BitmapPtr dib(ConvertPixmapToBitmap(pix));
        if (!dib) {
            fprintf(stderr, "cannot convert page: %d\n", i);
            continue;
        }

        const std::string temp_name = picture_path(dir, i);
        if (!save_jpeg(dib.get(), temp_name.c_str())) {
            fprintf(stderr, "cannot save picture: %s\n", temp_name.c_str());
            continue;
        }
        file_list.append(QString::fromLatin1(temp_name.data(), qsizetype(temp_name.size())));
    }

    // Opened by its bytes: QFile would encode a name as UTF-8. ReadWrite,
    // created when missing, emptied when present.
    QFile file;
    const int fd = open(temp_txt.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool opened = fd >= 0 && file.open(fd, QIODevice::ReadWrite | QIODevice::Text,
                                       QFileDevice::AutoCloseHandle);
    if (fd >= 0 && !opened)
        close(fd);
    if (opened) {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Latin1);
        for (qsizetype i = 0; i < file_list.size(); i++)
            stream << file_list.at(i) << "\n";
        file.close(); // the stream writes what it holds as the file closes
        if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
            qDebug("write failed ");
    } else {
        // The text as given, trailing space included: the streaming form of
        // qDebug would drop it.
        qDebug("open failed ");
    }
}

void PDFParser::free_pdf_document()
{
    if (_doc)
        fz_drop_document(_ctx, _doc);
    if (_ctx)
        fz_drop_context(_ctx);
    _ctx = nullptr;
    _doc = nullptr;
}

namespace {

// One row, any n >= 3: R, G, B at the start of each source pixel become B, G, R.
void convert_row_generic(const unsigned char *p, unsigned char *pixel, int w, int n)
{
    for (int x = 0; x < w; x++) {
        pixel[0] = p[2];
        pixel[1] = p[1];
        pixel[2] = p[0];
        p += n;
        pixel += 3;
    }
}

void convert_row_rgb(const unsigned char *p, unsigned char *pixel, int w)
{
    convert_row_generic(p, pixel, w, 3);
}

#if defined(__x86_64__)
// Five pixels per 16-byte load and store; the 16th byte written belongs to the
// next pixel and is written again by the next step, so the loop stops while at
// least six pixels remain and the rest is done a pixel at a time.
__attribute__((target("ssse3"))) void convert_row_rgb_ssse3(const unsigned char *p,
                                                            unsigned char *pixel, int w)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; x + 6 <= w; x += 5) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel + 3 * x), _mm_shuffle_epi8(v, swap));
    }
    convert_row_generic(p + 3 * x, pixel + 3 * x, w - x, 3);
}

// Eight pixels per step: four pixels in each 128-bit lane are swapped in place,
// then the two lanes' 12 bytes are packed into 24 and stored as 32 bytes; the
// last 8 belong to the next pixels and are written again by the next step. A
// step reads 28 bytes and writes 32, so the loop stops while at least 11 pixels
// remain.
__attribute__((target("avx2"))) void convert_row_rgb_avx2(const unsigned char *p,
                                                          unsigned char *pixel, int w)
{
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1, //
                                          2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int x = 0;
    for (; x + 11 <= w; x += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * x + 12));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, swap), pack);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixel + 3 * x), v);
    }
    convert_row_rgb_ssse3(p + 3 * x, pixel + 3 * x, w - x);
}

// 21 pixels (63 bytes) per 64-byte load, byte permute and store; as above, the
// 64th byte written is the next pixel's and is written again, so the loop stops
// while at least 22 pixels remain. The rest goes through byte-masked loads and
// stores, which touch no byte past the row's last pixel.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
convert_row_rgb_avx512vbmi(const unsigned char *p, unsigned char *pixel, int w)
{
    alignas(64) static const unsigned char order[64] = {
        2,  1,  0,  5,  4,  3,  8,  7,  6,  11, 10, 9,  14, 13, 12, 17, 16, 15, 20, 19, 18, 23,
        22, 21, 26, 25, 24, 29, 28, 27, 32, 31, 30, 35, 34, 33, 38, 37, 36, 41, 40, 39, 44, 43,
        42, 47, 46, 45, 50, 49, 48, 53, 52, 51, 56, 55, 54, 59, 58, 57, 62, 61, 60, 63};
    const __m512i perm = _mm512_load_si512(order);
    const __mmask64 all = ~__mmask64(0); // the unmasked form trips GCC 12's uninitialised warning
    int x = 0;
    for (; x + 22 <= w; x += 21) {
        const __m512i v = _mm512_loadu_si512(p + 3 * x);
        _mm512_storeu_si512(pixel + 3 * x, _mm512_maskz_permutexvar_epi8(all, perm, v));
    }
    const int rest = 3 * (w - x); // at most 63 bytes
    if (rest > 0) {
        const __mmask64 mask = (__mmask64(1) << rest) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(mask, p + 3 * x);
        _mm512_mask_storeu_epi8(pixel + 3 * x, mask, _mm512_maskz_permutexvar_epi8(all, perm, v));
    }
}
#endif

} // namespace

std::vector<RowKernel> row_kernels()
{
    std::vector<RowKernel> kernels;
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the runtime's own initialisers
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        kernels.push_back({"avx512vbmi", convert_row_rgb_avx512vbmi});
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({"avx2", convert_row_rgb_avx2});
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back({"ssse3", convert_row_rgb_ssse3});
#endif
    kernels.push_back({"generic", convert_row_rgb});
    return kernels;
}

namespace {

const RowFn rgb_row = row_kernels().front().fn;

} // namespace

FIBITMAP *ConvertPixmapToBitmap(fz_pixmap *pix)
{
    const int w = pix->w;
    const int h = pix->h;
    const int n = pix->n;
    if (w < 0 || h < 0 || n < 3)
        return nullptr;

    FIBITMAP *dib = FreeImage_Allocate(w, h, 24, 0, 0, 0);
    if (!dib)
        return nullptr;
    BYTE *bits = FreeImage_GetBits(dib);
    const unsigned pitch = FreeImage_GetPitch(dib);

    for (int y = 0; y < h; y++) {
        const unsigned char *p = pix->samples + ptrdiff_t(y) * pix->stride;
        unsigned char *pixel = bits + size_t(pitch) * size_t(h - 1 - y);
        if (n == 3)
            rgb_row(p, pixel, w);
        else
            convert_row_generic(p, pixel, w, n);
    }
    return dib;
}

int SaveImageFileAsPnm(const char *filename, int width, int height, int bpp, unsigned char *data,
                       int totalsize)
{
    const char *header;
    if (bpp == 1)
        header = "P4\n%d %d\n";
    else if (bpp == 8)
        header = "P5\n%d %d\n255\n";
    else if (bpp == 24)
        header = "P6\n%d %d\n255\n";
    else
        return -1;
    if (totalsize < 0)
        return -1;

    FILE *f = fopen(filename, "wb");
    if (!f)
        return -1;
    bool ok = fprintf(f, header, width, height) > 0;
    if (totalsize > 0 && fwrite(data, size_t(totalsize), 1, f) != 1)
        ok = false;
    if (fclose(f) != 0)
        ok = false;
    return ok ? 0 : -1;
}
