#include "pdf_parser.h"

#include "mupdf_attempt.h"
#include "row_kernels.h"

#include <mupdf/pdf.h>

#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PDFParser::PDFParser() : _ctx(nullptr), _doc(nullptr), _ctm(fz_identity), _page_num(0) {}

// Releases nothing: free_pdf_document is the one release, and the owner
// calls it on every path.
PDFParser::~PDFParser() {}

int PDFParser::new_context()
{
    // MuPDF's default store limit (256 MiB), not an unlimited store: with no
    // limit, decoded images pile up over a long scanned document (3.2 GB
    // against 319 MB over 120 pages) and the kernel's work to grant them slows
    // every page. The pictures are the same either way.
    _ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!_ctx) {
        fputs("cannot create mupdf context\n", stderr);
        return -1;
    }
    if (!attempt(_ctx, [&] { fz_register_document_handlers(_ctx); })) {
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
    if (!attempt(_ctx, [&] {
            _doc = fz_open_document(_ctx, pdf_filename);
            if (fz_needs_password(_ctx, _doc))
                fz_throw(_ctx, FZ_ERROR_GENERIC, "document needs a password");
        })) {
        fprintf(stderr, "cannot open document: %s\n", fz_caught_message(_ctx));
        free_pdf_document();
        return -1;
    }
    if (!attempt(_ctx, [&] { _page_num = fz_count_pages(_ctx, _doc); })) {
        fprintf(stderr, "cannot count number of pages: %s\n", fz_caught_message(_ctx));
        free_pdf_document();
        return -1;
    }

    const float zoom = page_zoom(resolution);
    _ctm = fz_scale(zoom, zoom);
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

// The list file's failures go to Qt's debug channel, which Qt filters through
// its logging rules (QT_LOGGING_RULES, QT_LOGGING_CONF, a qtlogging.ini of the
// user's or the system's): a rule such as "*.debug=false" would silence them
// and the failure would pass for a success. The default category is let
// through for debug just before the message, whatever the rules say.
void report_list_file(const char *text)
{
    if (QLoggingCategory *category = QLoggingCategory::defaultCategory())
        category->setEnabled(QtDebugMsg, true);
    // The text as given, trailing space included: the streaming form of
    // qDebug would drop it.
    qDebug("%s", text);
}

// JPEG stops at this many pixels a side.
const int jpeg_max_side = 65500;

} // namespace

fz_pixmap *PDFParser::render_page(int i, bool *too_large)
{
    fz_page *page = nullptr;
    fz_pixmap *pix = nullptr;
    fz_irect box = fz_empty_irect;
    fz_var(page);
    fz_var(pix);
    fz_var(box);
    // The box is the one the render gives its pixmap: a page that no JPEG can
    // hold is not rendered at all, so that it costs no memory.
    bool ok = attempt(_ctx, [&] {
        page = fz_load_page(_ctx, _doc, i);
        box = fz_round_rect(fz_transform_rect(fz_bound_page(_ctx, page), _ctm));
    });
    *too_large = ok && (int64_t(box.x1) - box.x0 > jpeg_max_side ||
                        int64_t(box.y1) - box.y0 > jpeg_max_side);
    if (ok && !*too_large)
        ok = attempt(
            _ctx, [&] { pix = fz_new_pixmap_from_page(_ctx, page, _ctm, fz_device_rgb(_ctx), 0); });
    if (!ok)
        fprintf(stderr, "cannot render page: %s\n", fz_caught_message(_ctx));
    fz_drop_page(_ctx, page);
    return pix;
}

int PDFParser::pages_held(int limit)
{
    pdf_document *pdf = pdf_specifics(_ctx, _doc);
    if (!pdf)
        return limit;
    const int len = pdf_xref_len(_ctx, pdf);
    const int64_t file_size = pdf->file_size;

    // Where each object in use lies: an offset in the file, or an object
    // stream and an index in it. Entries that share a place are one object,
    // and an offset past the end of the file holds none, so that a small
    // compressed cross-reference cannot claim millions. The entries are read
    // in batches into room made before the frame, and counted after it.
    using Place = std::pair<int64_t, int>;
    std::set<Place> places;
    std::vector<Place> batch(4096);
    // Object 0 heads the free list. Counting stops at limit, so that a sound
    // document costs no more than its pages.
    for (int first = 1; first < len && int(places.size()) < limit;
         first += int(batch.size())) {
        const int n = std::min(int(batch.size()), len - first);
        int got = 0;
        fz_var(got);
        const bool read = attempt(_ctx, [&] {
            for (int k = 0; k < n; k++) {
                const pdf_xref_entry *e = pdf_get_xref_entry(_ctx, pdf, first + k);
                if (!e)
                    continue;
                if (e->type == 'n' && e->ofs >= 0 && (file_size <= 0 || e->ofs < file_size))
                    batch[size_t(got++)] = {e->ofs, -1};
                else if (e->type == 'o')
                    batch[size_t(got++)] = {e->ofs, e->gen};
            }
        });
        if (!read)
            return std::min(len, limit);
        places.insert(batch.begin(), batch.begin() + got);
    }
    return std::min(int(places.size()), limit);
}

void PDFParser::readResource(char *filepath)
{
    // Paths are bytes, not text: Latin-1 maps every byte to one character and
    // back, so the list names the files exactly as they were saved.
    QStringList file_list;
    const std::string dir(filepath);
    const std::string temp_txt = list_file_path(dir);

    int held = 0; // pages the document can hold, counted when the loop gets there
    for (int i = 0; i < _page_num; i++) {
        // A broken or hostile page tree can claim billions of pages in a file
        // of a few hundred bytes, and each missing one costs a failed render
        // and two lines. The bound is counted again where the loop reaches
        // it: a repair while the pages loaded may have found more objects.
        if (i >= held && (held = pages_held(_page_num)) <= i) {
            fprintf(stderr, "page count cut from %d to %d: the document holds no more objects\n",
                    _page_num, i);
            break;
        }
        const std::string temp_name = picture_path(dir, i);
        bool too_large = false;
        fz_pixmap *pix = render_page(i, &too_large);
        if (too_large)
            fprintf(stderr, "cannot save picture: %s\n", temp_name.c_str());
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
            report_list_file("write failed ");
    } else {
        report_list_file("open failed ");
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
    const RowFn rgb3 = rgb_row();

    for (int y = 0; y < h; y++) {
        const unsigned char *p = pix->samples + ptrdiff_t(y) * pix->stride;
        unsigned char *pixel = bits + size_t(pitch) * size_t(h - 1 - y);
        if (n == 3)
            rgb3(p, pixel, w);
        else
            convert_row(p, pixel, w, n);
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
