// Helpers for the tests: fixture documents, running the real executable,
// decoding its pictures and reading files.
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A scoped temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct PageSpec {
    float width = 612; // points
    float height = 792;
    std::string content; // PDF content stream
};

// Writes a PDF with MuPDF's PDF-writing API. The pages' resources carry the
// base-14 font Helvetica as /F1. With a password it is encrypted (AES-256).
// Throws std::runtime_error on failure.
void write_pdf(const std::string &path, const std::vector<PageSpec> &pages,
               const std::string &user_password = "", const std::string &owner_password = "");

// Builds PDF bytes from numbered object bodies (object i+1 is objects[i]) with
// a correct xref table; trailer_extra goes into the trailer dictionary after
// /Size, e.g. "/Root 1 0 R".
std::string raw_pdf(const std::vector<std::string> &objects, const std::string &trailer_extra);

// A PDF whose page tree declares `declared` pages but holds only those whose
// index is not in `missing`; each held page is US Letter, white.
std::string pdf_with_missing_pages(int declared, const std::vector<int> &missing);

// Content that paints a red 50x50 square at the top left and a blue one at
// the bottom right of a page of the given size.
std::string corner_squares(float width, float height);

// Writes a PNG of w x h pixels: red in the top-left quarter, blue in the
// bottom-right one, white elsewhere.
void write_png(const std::string &path, int w, int h);
std::vector<unsigned char> png_bytes(int w, int h);

// Writes a zip archive of (name, bytes) entries with MuPDF's zip writer.
void write_zip(const std::string &path,
               const std::vector<std::pair<std::string, std::string>> &entries);

// Writes an EPUB whose spine lists the chapters; a chapter without content
// (second of the pair empty) is listed but left out of the archive.
void write_epub(const std::string &path,
                const std::vector<std::pair<std::string, std::string>> &chapters);

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
std::vector<std::string> list_dir(const std::string &path); // sorted names

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the built executable with exactly these arguments, in cwd when given.
RunResult run_tool(const std::vector<std::string> &args, const std::string &cwd = "");
RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd = "");
std::string tool_path();

struct Picture {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Decodes a JPEG file with FreeImage.
Picture load_jpeg(const std::string &path);

// True when the colour at (x, y) is within tol of (r, g, b) on every channel.
bool near(const Picture &p, int x, int y, int r, int g, int b, int tol = 40);

// Pixel size of a page of the given size in points at the tool's zoom.
int pixels_for(float points);

// Splits text into lines ending in "\n"; a missing final newline gives a
// last element without it.
std::vector<std::string> lines(const std::string &text);

// What a run left in a fresh output directory, against the pages that the
// document has. The list file must exist; each of its lines must end in "\n"
// and be out_dir + "/pdfNN.jpg" exactly as the tool forms it ("%02d"), with
// page indexes rising; each must name a file that decodes as a whole JPEG of
// the size that size_of gives for that index (nullopt: no such page); and no
// pdfNN.jpg in out_dir may be missing from the list. Returns one line for
// each problem, none when everything holds.
struct PageSize {
    int width = 0;
    int height = 0;
};
bool operator==(const PageSize &a, const PageSize &b);
std::vector<std::string>
list_file_problems(const std::string &out_dir,
                   const std::function<std::optional<PageSize>(int)> &size_of);
// The same with the pictures' sizes by page index.
std::vector<std::string> list_file_problems(const std::string &out_dir,
                                            const std::vector<PageSize> &pages);

// Picture size of a page of width x height points whose box starts at 0, 0.
PageSize page_pixels(float width, float height);

// The indexes that the list file of a run into out_dir names, in its order;
// -1 for a line that is not out_dir/pdfNN.jpg.
std::vector<int> listed_pages(const std::string &out_dir);

// The lines of a run's standard error that are the tool's own messages, in order.
std::vector<std::string> tool_lines(const std::string &err);

// What is wrong with the form of a run's standard error: a line that is none
// of the tool's messages, MuPDF's "error: " / "warning: " / "... repeated"
// lines or libjpeg's own warnings; a tool line reporting a MuPDF error that
// does not come right after MuPDF's "error: " line of the same text; a last
// line without its line feed. Empty when all is well.
std::vector<std::string> message_problems(const std::string &err);

// Starts every command at once, then waits for all of them.
std::vector<RunResult> run_commands_together(const std::vector<std::vector<std::string>> &argvs);

} // namespace testsupport

#endif
