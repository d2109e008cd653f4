#include "support.h"

#include <FreeImage.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace testsupport {

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "pdf2jpg-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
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
    [[noreturn]] void fail() { throw std::runtime_error(fz_caught_message(ctx)); }
};

} // namespace

void write_pdf(const std::string &path, const std::vector<PageSpec> &pages)
{
    Ctx c;
    fz_context *ctx = c.ctx;
    pdf_document *doc = nullptr;
    pdf_obj *resources = nullptr;
    pdf_obj *page = nullptr;
    fz_buffer *buf = nullptr;
    fz_var(doc);
    fz_var(resources);
    fz_var(page);
    fz_var(buf);
    bool failed = false;
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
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
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            page = nullptr;
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        pdf_save_document(ctx, doc, path.c_str(), nullptr);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, resources);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) { failed = true; }
    if (failed)
        c.fail();
}

std::string raw_pdf(const std::vector<std::string> &objects, const std::string &trailer_extra)
{
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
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
    if (is_missing(0))
        throw std::invalid_argument("the first page must be held");
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    const std::string content = "1 0 0 rg 0 742 50 50 re f";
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
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                       "\nendstream");
    }
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(declared) + " >>";
    return raw_pdf(objs, "/Root 1 0 R");
}

std::string corner_squares(float width, float height)
{
    std::ostringstream s;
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
    fz_var(pix);
    fz_var(buf);
    std::vector<unsigned char> bytes;
    bool failed = false;
    fz_try(ctx)
    {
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
        bytes.assign(data, data + len);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { failed = true; }
    if (failed)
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
    fz_var(zip);
    fz_var(buf);
    bool failed = false;
    fz_try(ctx)
    {
        zip = fz_new_zip_writer(ctx, path.c_str());
        for (const auto &e : entries) {
            buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char *>(e.second.data()), e.second.size());
            // The EPUB mimetype entry must be stored uncompressed.
            fz_write_zip_entry(ctx, zip, e.first.c_str(), buf, e.first != "mimetype");
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        fz_close_zip_writer(ctx, zip);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        fz_drop_zip_writer(ctx, zip);
    }
    fz_catch(ctx) { failed = true; }
    if (failed)
        c.fail();
}

void write_epub(const std::string &path,
                const std::vector<std::pair<std::string, std::string>> &chapters)
{
    std::string manifest, spine;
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
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string tool_path()
{
    return PDF2JPG_EXE;
}

namespace {

std::string slurp_fd(int fd)
{
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

} // namespace

RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd)
{
    std::vector<char *> cargv;
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);

    FILE *out = tmpfile();
    FILE *err = tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid;
    RunResult r;
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp_fd(fileno(out));
    r.err = slurp_fd(fileno(err));
    fclose(out);
    fclose(err);
    return r;
}

RunResult run_tool(const std::vector<std::string> &args, const std::string &cwd)
{
    std::vector<std::string> argv = {tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

Picture load_jpeg(const std::string &path)
{
    Picture p;
    FIBITMAP *dib = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE);
    if (!dib)
        return p;
    FIBITMAP *rgb = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (!rgb)
        return p;
    p.ok = true;
    p.width = int(FreeImage_GetWidth(rgb));
    p.height = int(FreeImage_GetHeight(rgb));
    p.rgb.resize(size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; y++) {
        const BYTE *row = FreeImage_GetScanLine(rgb, p.height - 1 - y); // bottom-up
        for (int x = 0; x < p.width; x++) {
            unsigned char *dst = &p.rgb[(size_t(y) * p.width + x) * 3];
            dst[0] = row[3 * x + FI_RGBA_RED];
            dst[1] = row[3 * x + FI_RGBA_GREEN];
            dst[2] = row[3 * x + FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(rgb);
    return p;
}

bool near(const Picture &p, int x, int y, int r, int g, int b, int tol)
{
    const unsigned char *px = p.at(x, y);
    return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

int pixels_for(float points)
{
    const float zoom = float(200 * 100 / 72) / 100;
    return int(std::ceil(points * zoom - 0.001f));
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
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
