/*
 * Builds test fixtures and checks the tool's output. PDF, PNG, ZIP and EPUB files are written
 * through MuPDF: each writer opens its own Ctx, runs its calls inside attempt, drops what it made
 * whether or not an error was raised, and only then throws. Raw PDF text is assembled by hand.
 * Commands run as child processes, and list_file_problems and message_problems judge an output
 * directory's filename.txt and the tool's standard-error text.
 */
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
    // mkdtemp fills in the Xs in place, so the name needs a writable buffer.
    std::string templ = (std::filesystem::temp_directory_path() / "pdf2jpg-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a removal failure from throwing out of the destructor.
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
    // Reads the message of the error MuPDF last caught in ctx, so it is called after attempt has
    // returned false.
    [[noreturn]] void fail() { throw std::runtime_error(fz_caught_message(ctx)); }

    // Runs body, which holds MuPDF calls and plain pointers only, inside a
    // MuPDF error frame. Returns false when MuPDF raised an error.
    template <typename Body> bool attempt(Body &&body)
    {
        bool failed = false;
        fz_try (ctx) {
            body();
        }
        fz_catch (ctx) {
            failed = true;
        }
        return !failed;
    }
};

} // namespace

void write_pdf(const std::string &path, const std::vector<PageSpec> &pages,
               const std::string &user_password, const std::string &owner_password)
{
    Ctx c;
    fz_context *ctx = c.ctx;
    // These are declared outside the lambda so the drops after attempt release whatever was made
    // before an error; each is reset to null after its own drop so none is dropped twice.
    pdf_document *doc = nullptr;
    pdf_obj *resources = nullptr;
    pdf_obj *page = nullptr;
    fz_buffer *buf = nullptr;
    const bool ok = c.attempt([&] {
        doc = pdf_create_document(ctx);
        resources = pdf_new_dict(ctx, doc, 1);
        // One resources dictionary, naming Helvetica as F1, is shared by every page, so page
        // content may use /F1.
        pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_obj *f1 = pdf_dict_puts_dict(ctx, fonts, "F1", 3);
        pdf_dict_put(ctx, f1, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, f1, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, f1, PDF_NAME(BaseFont), "Helvetica");
        for (const PageSpec &p : pages) {
            buf = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char *>(p.content.data()), p.content.size());
            // Each page box spans 0, 0 to the spec's size in points; inserting at -1 appends,
            // which keeps the vector's order.
            page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, p.width, p.height), 0, resources, buf);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            page = nullptr;
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
        }
        pdf_write_options opts = pdf_default_write_options;
        // Encryption, AES-256 with every permission bit set, is turned on only when a password is
        // non-empty; snprintf cuts a password too long for MuPDF's buffer.
        if (!user_password.empty() || !owner_password.empty()) {
            opts.do_encrypt = PDF_ENCRYPT_AES_256;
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
    // Thrown only after every drop, with the message still read from c's context.
    if (!ok)
        c.fail();
}

std::string raw_pdf(const std::vector<std::string> &objects, const std::string &trailer_extra)
{
    // Objects are numbered from 1 in the given order; each one's byte offset feeds the
    // cross-reference table.
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // Entry 0 is the free head, so /Size is the object count plus 1: two objects give /Size 3.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a 10-digit offset, space, 00000, space, n, space and
        // line feed.
        snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // trailer_extra goes inside the trailer dictionary, where callers name /Root; startxref gives
    // the byte offset of xref.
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
    // A missing index is claimed by the node of the held page before it, and index 0 has no page
    // before it.
    if (is_missing(0))
        throw std::invalid_argument("the first page must be held");
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    // Each page fills a 50-point red square at its top-left, the box being 612 by 792.
    const std::string content = "1 0 0 rg 0 742 50 50 re f";
    for (int i = 0; i < declared; i++) {
        if (is_missing(i))
            continue;
        int count = 1;
        // count is this page plus the run of missing indexes after it: 5 declared with 2 and 3
        // missing gives page 1's node /Count 3.
        while (i + count < declared && is_missing(i + count))
            count++;
        // Node, page and stream take the next three object numbers, counted from 1: in that
        // example page 0 uses 3 to 5, page 1 uses 6 to 8 and page 4 uses 9 to 11.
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
    // The root is filled once every node number is known; its /Count claims all declared indexes.
    objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(declared) + " >>";
    return raw_pdf(objs, "/Root 1 0 R");
}

std::string corner_squares(float width, float height)
{
    std::ostringstream s;
    // PDF's y axis points up, so y = height - 50 puts red at the top-left, and x = width - 50, y =
    // 0 puts blue at the bottom-right.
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
        // No alpha, so 3 bytes a pixel; rows are reached through stride, which may exceed 3 * w.
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
        for (int y = 0; y < h; y++) {
            unsigned char *row = pix->samples + y * pix->stride;
            for (int x = 0; x < w; x++) {
                unsigned char *px = row + 3 * x;
                // The top-left quarter is red, the bottom-right blue and the rest white; with w =
                // 5 the split is at x = 2, so the left side is narrower.
                const bool red = x < w / 2 && y < h / 2;
                const bool blue = x >= w / 2 && y >= h / 2;
                px[0] = blue ? 0 : 255;
                px[1] = red || blue ? 0 : 255;
                px[2] = red ? 0 : 255;
            }
        }
        buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        unsigned char *data = nullptr;
        // The bytes are copied out before the buffer they point into is dropped.
        size_t len = fz_buffer_storage(ctx, buf, &data);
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
        // An error raised while closing is caught like one from any earlier call.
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
    // mimetype is the first entry, and the container names content.opf as the package.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"}};
    for (size_t i = 0; i < chapters.size(); i++) {
        // Chapter i's id (c0, c1 and so on) links its manifest item to its spine itemref, so
        // reading order is chapter order.
        const std::string id = "c" + std::to_string(i);
        manifest += "<item id=\"" + id + "\" href=\"" + chapters[i].first +
                    "\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        // A chapter with empty text is still in the manifest and spine but gets no file in the
        // archive.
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
    // Checked once after writing, which also catches a file that could not be opened.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as an empty string rather than throwing.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    // An unreadable directory gives an empty list; names are sorted whatever order readdir uses.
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
    // The child wrote through a duplicate that shares this descriptor's offset, now at the end, so
    // reading starts by rewinding.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

} // namespace

namespace {

// A started command whose output goes to two temporary files.
struct Child {
    pid_t pid = -1;
    FILE *out = nullptr;
    FILE *err = nullptr;
};

Child start(const std::vector<std::string> &argv, const std::string &cwd)
{
    std::vector<char *> cargv;
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);

    Child c;
    // Files rather than pipes let a child print any amount while the parent is blocked waiting on
    // another child.
    c.out = tmpfile();
    c.err = tmpfile();
    if (!c.out || !c.err)
        return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null, so a child that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(c.out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(c.err), 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn takes argv[0] as a path without searching PATH; on failure pid is -1 and status
    // stays -1.
    if (posix_spawn(&c.pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

// Waits for the command and collects what it printed.
RunResult finish(Child &c)
{
    RunResult r;
    if (c.pid > 0) {
        int ws = 0;
        waitpid(c.pid, &ws, 0);
        // A death by signal gives 128 plus the signal number: signal 9 gives 137.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    if (c.out) {
        r.out = slurp_fd(fileno(c.out));
        fclose(c.out);
    }
    if (c.err) {
        r.err = slurp_fd(fileno(c.err));
        fclose(c.err);
    }
    return r;
}

} // namespace

RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd)
{
    Child c = start(argv, cwd);
    return finish(c);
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
    // 20000 / 72 truncates to 277, so zoom is 2.77: 612 points give 1695.24, rounded up to 1696,
    // and 792 give 2193.84, rounded up to 2194.
    const float zoom = float(200 * 100 / 72) / 100;
    // Taking 0.001 off stops a float hair above a whole number from gaining a pixel.
    return int(std::ceil(points * zoom - 0.001f));
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    // A final line feed adds no empty entry and an empty text gives none, while an empty line in
    // the middle is kept.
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

bool operator==(const PageSize &a, const PageSize &b)
{
    return a.width == b.width && a.height == b.height;
}

PageSize page_pixels(float width, float height)
{
    return PageSize{pixels_for(width), pixels_for(height)};
}

namespace {

// The page index of a picture name "pdfNN.jpg" as the tool forms it, or -1.
int picture_index(const std::string &name)
{
    if (name.size() < 9 || name.compare(0, 3, "pdf") != 0 ||
        name.compare(name.size() - 4, 4, ".jpg") != 0)
        return -1;
    const std::string digits = name.substr(3, name.size() - 7);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int i = std::stoi(digits);
    char again[32];
    // Formatting back rejects other spellings: pdf07.jpg gives 7 and pdf123.jpg gives 123, but
    // pdf007.jpg reformats as pdf07.jpg, so it gives -1.
    snprintf(again, sizeof again, "pdf%02d.jpg", i);
    return name == again ? i : -1;
}

} // namespace

std::vector<int> listed_pages(const std::string &out_dir)
{
    std::vector<int> pages;
    const std::string prefix = out_dir + "/";
    // One result per list line, in order; a line outside out_dir/ or naming no picture becomes -1.
    for (const std::string &line : lines(read_file(out_dir + "/filename.txt"))) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            pages.push_back(-1);
        else
            pages.push_back(picture_index(line.substr(prefix.size())));
    }
    return pages;
}

std::vector<std::string>
list_file_problems(const std::string &out_dir,
                   const std::function<std::optional<PageSize>(int)> &size_of)
{
    std::vector<std::string> problems;
    const std::string list_path = out_dir + "/filename.txt";
    struct stat st;
    // A missing list, or one that is not a regular file, ends the check with that single problem.
    if (stat(list_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {"no list file " + list_path};
    const std::string text = read_file(list_path);
    if (!text.empty() && text.back() != '\n')
        problems.push_back("the last line does not end in a line feed");
    const std::vector<std::string> entries = lines(text);
    // Both split the same file the same way, so pages[k] is the index of entries[k].
    const std::vector<int> pages = listed_pages(out_dir);
    std::vector<int> seen;
    int last = -1;
    for (size_t k = 0; k < entries.size(); k++) {
        const std::string &entry = entries[k];
        const int i = pages[k];
        if (i < 0) {
            problems.push_back("not a picture path of this directory: " + entry);
            continue;
        }
        // Indexes must strictly increase, so a repeated page also counts as out of order; last
        // keeps the highest index so far.
        if (i <= last)
            problems.push_back("out of page order: " + entry);
        last = std::max(last, i);
        seen.push_back(i);
        // nullopt means the document lacks the page, which ends the checks for that entry.
        const std::optional<PageSize> want = size_of(i);
        if (!want) {
            problems.push_back("the document has no such page: " + entry);
            continue;
        }
        const std::string bytes = read_file(entry);
        // The file must begin and end with JPEG's two-byte start and end markers, which catches a
        // truncated picture before decoding.
        if (bytes.size() < 4 || bytes.compare(0, 2, "\xff\xd8") != 0 ||
            bytes.compare(bytes.size() - 2, 2, "\xff\xd9") != 0) {
            problems.push_back("not a whole JPEG file: " + entry);
            continue;
        }
        const Picture p = load_jpeg(entry);
        if (!p.ok)
            problems.push_back("does not decode as JPEG: " + entry);
        else if (p.width != want->width || p.height != want->height)
            problems.push_back(entry + " is " + std::to_string(p.width) + "x" +
                               std::to_string(p.height) + ", the page " +
                               std::to_string(want->width) + "x" + std::to_string(want->height));
    }
    // Every pdfNN.jpg left in the directory must be listed.
    for (const std::string &name : list_dir(out_dir)) {
        const int i = picture_index(name);
        if (i >= 0 && std::find(seen.begin(), seen.end(), i) == seen.end())
            problems.push_back("not listed: " + name);
    }
    return problems;
}

std::vector<std::string> list_file_problems(const std::string &out_dir,
                                            const std::vector<PageSize> &pages)
{
    // Index i maps to pages[i]; an index outside the vector is a page the document lacks.
    return list_file_problems(out_dir, [&](int i) -> std::optional<PageSize> {
        if (i < 0 || size_t(i) >= pages.size())
            return std::nullopt;
        return pages[size_t(i)];
    });
}

std::vector<RunResult> run_commands_together(const std::vector<std::vector<std::string>> &argvs)
{
    // All commands start before any is waited for, so they overlap; results follow the order of
    // argvs.
    std::vector<Child> children;
    for (const auto &argv : argvs)
        children.push_back(start(argv, ""));
    std::vector<RunResult> results;
    for (Child &c : children)
        results.push_back(finish(c));
    return results;
}

namespace {

// The tool's messages: a whole line, or a prefix followed by a reason or a
// path; a reason after a caught MuPDF error repeats MuPDF's message.
struct ToolMessage {
    const char *text;
    bool whole;        // the line is exactly the text
    bool mupdf_reason; // the rest of the line is MuPDF's message
};
const ToolMessage tool_messages[] = {
    {"cannot create mupdf context", true, false},
    {"cannot register document handlers: ", false, true},
    {"cannot open document: ", false, true},
    {"cannot count number of pages: ", false, true},
    {"cannot render page: ", false, true},
    {"cannot convert page: ", false, false},
    {"cannot save picture: ", false, false},
    {"cannot export document: ", false, false},
    {"open failed ", true, false},
    {"write failed ", true, false},
};

const ToolMessage *tool_message(const std::string &line)
{
    for (const ToolMessage &m : tool_messages) {
        // Returns the first entry whose text equals the line, for whole entries, or begins it;
        // nullptr otherwise.
        if (m.whole ? line == m.text : line.compare(0, strlen(m.text), m.text) == 0)
            return &m;
    }
    return nullptr;
}

// MuPDF decodes JPEG data with libjpeg and leaves libjpeg's warnings to its
// default handler, which prints them as they are (jerror.h, JWRN_*).
bool libjpeg_warning(const std::string &line)
{
    static const char *const prefixes[] = {"Corrupt JPEG data: ",
                                           "Premature end of JPEG file",
                                           "Invalid SOS parameters for sequential JPEG",
                                           "Inconsistent progression sequence",
                                           "Unknown Adobe color transform code",
                                           "Warning: unknown JFIF revision number",
                                           "Application transferred too many scanlines"};
    for (const char *p : prefixes) {
        if (line.compare(0, strlen(p), p) == 0)
            return true;
    }
    return false;
}

bool mupdf_line(const std::string &line)
{
    // compare clamps to the line's length, so a line shorter than a prefix simply does not match.
    return line.compare(0, 7, "error: ") == 0 || line.compare(0, 9, "warning: ") == 0 ||
           line.compare(0, 12, "... repeated") == 0;
}

} // namespace

std::vector<std::string> tool_lines(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines(err)) {
        if (tool_message(line))
            out.push_back(line);
    }
    return out;
}

std::vector<std::string> message_problems(const std::string &err)
{
    std::vector<std::string> problems;
    // A non-empty error text must end in a line feed; an empty text passes.
    if (!err.empty() && err.back() != '\n')
        problems.push_back("the last line has no line feed");
    const std::vector<std::string> ls = lines(err);
    for (size_t k = 0; k < ls.size(); k++) {
        const std::string &line = ls[k];
        if (const ToolMessage *m = tool_message(line)) {
            if (m->mupdf_reason) {
                const std::string reason = line.substr(strlen(m->text));
                // The line before must be error: with the same reason, so cannot open document: X
                // needs error: X just above it, and a first line always fails.
                if (k == 0 || ls[k - 1] != "error: " + reason)
                    problems.push_back("not after MuPDF's error line: " + line);
            }
        } else if (!mupdf_line(line) && !libjpeg_warning(line)) {
            problems.push_back("foreign line: " + line);
        }
    }
    return problems;
}

} // namespace testsupport
