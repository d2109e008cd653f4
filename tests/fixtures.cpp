/*
 * Builds the fixtures declared in fixtures.h: PDFs written through MuPDF or assembled byte by
 * byte, PNG, zip and EPUB files, and plain file helpers. The MuPDF writers share one pattern: a
 * Ctx owns a fresh context, every MuPDF object lives in a plain pointer declared outside the
 * attempt body, the body runs inside MuPDF's error frame, the pointers are dropped afterwards
 * whether or not it failed, and only then does Ctx::fail throw the caught message. The hand-built
 * PDFs are layered: raw_pdf numbers objects and writes the xref, stream_object and one_page make
 * bodies for it, and page_with_image and small_pdf build on one_page.
 */
#include "fixtures.h"

#include "mupdf_attempt.h"
#include "rng.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable string
    // whose data() is handed over; afterwards it names the created directory.
    std::string templ = (std::filesystem::temp_directory_path() / "pdf2jpg-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    // The error_code overload keeps remove_all from throwing out of a destructor; a directory that
    // cannot be removed is left behind silently.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// A MuPDF context for the fixture writers; throws with MuPDF's message.
struct Ctx {
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    Ctx()
    {
        if (!ctx)
            throw std::runtime_error("cannot create mupdf context");
    }
    ~Ctx() { fz_drop_context(ctx); }
    // fz_caught_message reads the last error caught in this context, so fail is only meaningful
    // right after attempt returned false.
    [[noreturn]] void fail() { throw std::runtime_error(fz_caught_message(ctx)); }

    // Runs body, which holds MuPDF calls and plain pointers only, inside a
    // MuPDF error frame. Returns false when MuPDF raised an error.
    template <typename Body> bool attempt(Body &&body) { return ::attempt(ctx, body); }
};

} // namespace

void write_pdf(const std::string &path, const std::vector<PageSpec> &pages,
               const std::string &user_password, const std::string &owner_password)
{
    Ctx c;
    fz_context *ctx = c.ctx;
    // Declared outside the body so the drops after attempt reach whatever was made before an
    // error; inside the loop each is reset to null after its drop so it is not dropped twice.
    pdf_document *doc = nullptr;
    pdf_obj *resources = nullptr;
    pdf_obj *page = nullptr;
    fz_buffer *buf = nullptr;
    const bool ok = c.attempt([&] {
        doc = pdf_create_document(ctx);
        // One resources dictionary, holding F1, is shared by every page.
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_obj *f1 = pdf_dict_puts_dict(ctx, fonts, "F1", 3);
        pdf_dict_put(ctx, f1, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, f1, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, f1, PDF_NAME(BaseFont), "Helvetica");
        for (const PageSpec &p : pages) {
            buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char *>(p.content.data()), p.content.size());
            page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, p.width, p.height), 0, resources, buf);
            // Inserting at -1 appends the page to the page tree; the tree then references it, so
            // our own reference is dropped at once.
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            page = nullptr;
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        pdf_write_options opts = pdf_default_write_options;
        if (!user_password.empty() || !owner_password.empty()) {
            opts.do_encrypt = PDF_ENCRYPT_AES_256;
            // -1 sets every permission bit; snprintf cuts a password longer than the option
            // buffer.
            opts.permissions = -1;
            snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", user_password.c_str());
            snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s", owner_password.c_str());
        }
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    });
    fz_drop_buffer(ctx, buf);
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, resources);
    pdf_drop_document(ctx, doc);
    // The throw comes after every drop and outside MuPDF's error frame.
    if (!ok)
        c.fail();
}

std::string raw_pdf(const std::vector<std::string> &objects, const std::string &trailer_extra)
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        // The offset is taken before "N 0 obj" is appended, so it points at the object's start:
        // the first object sits at 9, right after the 9-byte header.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The subsection starts at object 0, the free head with generation 65535, so it has objects +
    // 1 entries, the same count /Size gives.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes, the trailing space included: offset 9 gives "0000000009
        // 00000 n \n".
        snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream_object(const std::string &entries, const std::string &data)
{
    // /Length counts data only; the newline before endstream is not part of it.
    return "<< " + (entries.empty() ? "" : entries + " ") + "/Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string one_page(const std::string &page_entries, const std::string &content,
                     const std::vector<std::string> &more_objects)
{
    // The numbering is fixed (1 catalog, 2 page tree, 3 page, 4 content), so more_objects start at
    // 5, which page_with_image's /Im1 5 0 R relies on.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + page_entries + " /Contents 4 0 R >>",
        stream_object("", content)};
    objs.insert(objs.end(), more_objects.begin(), more_objects.end());
    return raw_pdf(objs, "/Root 1 0 R");
}

std::string image_8x8(const std::string &filter, const std::string &data)
{
    return stream_object("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8" +
                             (filter.empty() ? "" : " /Filter " + filter),
                         data);
}

std::string page_with_image(const std::string &filter, const std::string &data)
{
    // The cm scales the image's unit square to the full 72 x 72 pt page.
    return one_page("/MediaBox [0 0 72 72] /Resources << /XObject << /Im1 5 0 R >> >>",
                    "q 72 0 0 72 0 0 cm /Im1 Do Q", {image_8x8(filter, data)});
}

std::string small_pdf()
{
    std::string content;
    for (int i = 0; i < 8; i++)
        content += "0 0 1 rg " + std::to_string(4 * i) + " 4 8 8 re f\n";
    return one_page("/MediaBox [0 0 72 72]", content);
}

std::string garbage(size_t n, uint64_t seed)
{
    Rng rng{seed};
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += char(rng.next() >> 56);
    return s;
}

std::string pdf_with_missing_pages(int declared, const std::vector<int> &missing)
{
    // Object 1 is the catalog, 2 the root node. Each held page sits in a node
    // of its own whose count also claims the missing indexes right after it:
    // those are looked for in that node and not found, while every later page
    // keeps its index.
    auto is_missing = [&](int i) {
        return std::find(missing.begin(), missing.end(), i) != missing.end();
    };
    // Index 0 has no earlier held page whose node could claim it.
    if (is_missing(0))
        throw std::invalid_argument("the first page must be held");
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    const std::string content = "1 0 0 rg 0 742 50 50 re f";
    // With declared 4 and missing {1, 2}: page 0 gets node 3 with /Count 3 (objects 3 to 5), page
    // 3 gets node 6 with /Count 1 (6 to 8), and the root lists 3 0 R 6 0 R with /Count 4.
    for (int i = 0; i < declared; i++) {
        if (is_missing(i))
            continue;
        int count = 1;
        while (i + count < declared && is_missing(i + count))
            count++;
        const int node = int(objs.size()) + 1;
        kids += std::to_string(node) + " 0 R ";
        objs.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + std::to_string(node + 1) +
                       " 0 R] /Count " + std::to_string(count) + " >>");
        objs.push_back("<< /Type /Page /Parent " + std::to_string(node) +
                       " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(node + 2) +
                       " 0 R >>");
        objs.push_back(stream_object("", content));
    }
    // The root is filled in last, once kids is known; the empty placeholder kept its slot as
    // object 2.
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(declared) + " >>";
    return raw_pdf(objs, "/Root 1 0 R");
}

std::string corner_squares(float width, float height)
{
    std::ostringstream s;
    // PDF space starts at the bottom left, so the top-left square lies at y = height - 50 and the
    // bottom-right one at x = width - 50, y = 0.
    s << "1 0 0 rg 0 " << height - 50 << " 50 50 re f\n"
      << "0 0 1 rg " << width - 50 << " 0 50 50 re f\n";
    return s.str();
}

std::vector<unsigned char> png_bytes(int w, int h)
{
    Ctx c;
    fz_context *ctx = c.ctx;
    fz_pixmap *pix = nullptr;
    fz_buffer *buf = nullptr;
    std::vector<unsigned char> bytes;
    const bool ok = c.attempt([&] {
        // No alpha, so 3 bytes a pixel; rows are reached through stride. With w = h = 5, w / 2 is
        // 2: red covers columns and rows 0 to 1, blue 2 to 4.
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
        for (int y = 0; y < h; y++) {
            unsigned char *row = pix->samples + y * pix->stride;
            for (int x = 0; x < w; x++) {
                unsigned char *px = row + 3 * x;
                const bool red = x < w / 2 && y < h / 2;
                const bool blue = x >= w / 2 && y >= h / 2;
                px[0] = blue ? 0 : 255;
                px[1] = red || blue ? 0 : 255;
                px[2] = red ? 0 : 255;
            }
        }
        buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        unsigned char *data = nullptr;
        size_t len = fz_buffer_storage(ctx, buf, &data);
        // Copied out before buf is dropped below.
        bytes.assign(data, data + len);
    });
    fz_drop_buffer(ctx, buf);
    fz_drop_pixmap(ctx, pix);
    if (!ok)
        c.fail();
    return bytes;
}

void write_png(const std::string &path, int w, int h)
{
    const std::vector<unsigned char> bytes = png_bytes(w, h);
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

void write_zip(const std::string &path,
               const std::vector<std::pair<std::string, std::string>> &entries)
{
    Ctx c;
    fz_context *ctx = c.ctx;
    fz_zip_writer *zip = nullptr;
    fz_buffer *buf = nullptr;
    const bool ok = c.attempt([&] {
        zip = fz_new_zip_writer(ctx, path.c_str());
        for (const auto &e : entries) {
            buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char *>(e.second.data()), e.second.size());
            // The EPUB mimetype entry must be stored uncompressed.
            fz_write_zip_entry(ctx, zip, e.first.c_str(), buf, e.first != "mimetype");
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        // Closing writes the archive's directory; doing it inside the attempt lets its errors be
        // caught before the writer is dropped.
        fz_close_zip_writer(ctx, zip);
    });
    fz_drop_buffer(ctx, buf);
    fz_drop_zip_writer(ctx, zip);
    if (!ok)
        c.fail();
}

void write_epub(const std::string &path,
                const std::vector<std::pair<std::string, std::string>> &chapters)
{
    std::string manifest, spine;
    // The mimetype entry comes first, as EPUB requires, and the container points readers at
    // content.opf.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"}};
    for (size_t i = 0; i < chapters.size(); i++) {
        const std::string id = "c" + std::to_string(i);
        manifest += "<item id=\"" + id + "\" href=\"" + chapters[i].first +
                    "\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        // Ids run c0, c1, ...; every chapter enters manifest and spine, so an empty one leaves an
        // item with no file behind it.
        if (!chapters[i].second.empty())
            entries.push_back(chapters[i]);
    }
    entries.emplace_back("content.opf",
                         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                         "version=\"2.0\"><metadata/><manifest>" +
                             manifest + "</manifest><spine>" + spine + "</spine></package>");
    write_zip(path, entries);
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // One check after the write covers both a failed open and a failed write.
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> list_dir(const std::string &path)
{
    std::set<std::string> names;
    // A directory that cannot be opened gives an empty set.
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        }
        closedir(d);
    }
    return names;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    // "a\n\nb" gives "a", "", "b"; "a\n" gives just "a"; empty text gives no lines.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

} // namespace testsupport
