// Fixture documents and the files around them: a scoped temporary directory,
// PDFs written with MuPDF or by hand, PNG, zip and EPUB files, and reading
// and writing files.
#ifndef TESTS_FIXTURES_H
#define TESTS_FIXTURES_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>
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

// A stream object: the dictionary's own entries, then /Length, the data.
std::string stream_object(const std::string &entries, const std::string &data);

// A one-page PDF whose page (object 3) has the given dictionary entries and
// whose content stream (object 4) is content; more_objects follow from 5 on.
std::string one_page(const std::string &page_entries, const std::string &content,
                     const std::vector<std::string> &more_objects = {});

// An 8 x 8 RGB image XObject of 8 bits a component whose stream has this
// filter (none when empty) and these data.
std::string image_8x8(const std::string &filter, const std::string &data);

// A one-page 72 x 72 pt PDF drawing image_8x8(filter, data), object 5, over
// the whole page.
std::string page_with_image(const std::string &filter, const std::string &data);

// A one-page 72 x 72 pt PDF whose content stream is long enough to cut inside.
std::string small_pdf();

// n bytes of noise from the tests' generator (rng.h), the same for a seed.
std::string garbage(size_t n, uint64_t seed);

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
std::set<std::string> list_dir(const std::string &path);

// Splits text into lines ending in "\n"; a missing final newline gives a
// last element without it.
std::vector<std::string> lines(const std::string &text);

} // namespace testsupport

#endif
