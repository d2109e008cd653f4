// Documents that are broken in one way each: what the run prints, its exit
// status and what it leaves in the output directory.
#include "pdf_parser.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace testsupport;

namespace {

// bytes up to n bytes past the first `marker`.
std::string cut_after(const std::string &bytes, const std::string &marker, size_t n)
{
    // The cut length n counts from the start of the marker, not from its end: cut_after(pdf,
    // "startxref\n", 10) keeps exactly "startxref\n" and nothing after it, while the marker
    // "stream\n" with n = 30 keeps 23 bytes of the stream. A missing marker throws instead of
    // returning a cut.
    const size_t at = bytes.find(marker);
    if (at == std::string::npos)
        throw std::invalid_argument("no " + marker);
    return bytes.substr(0, at + n);
}

// Nested directories under base making a path of exactly `length` bytes
// that ends in `suffix`; the directories are created.
std::string long_path(const std::string &base, size_t length, const std::string &suffix)
{
    std::string path = base;
    // A 200-byte directory is added only while there is still room after it for a slash and a
    // final name of more than 100 bytes. From a 20-byte base with length 4000, nineteen
    // directories bring the path to 3839 bytes, and the file name then takes the last 160 bytes,
    // ".pdf" included.
    while (path.size() + 1 + 200 + 1 + 100 < length) {
        path += "/" + std::string(200, 'd');
        if (mkdir(path.c_str(), 0755) != 0)
            throw std::runtime_error("mkdir failed");
    }
    path += "/";
    // Because the loop always leaves more than 100 bytes, this subtraction cannot wrap for a
    // suffix of up to 100 bytes.
    path += std::string(length - path.size() - suffix.size(), 'f') + suffix;
    return path;
}

// One broken document and everything its run must show. An empty mupdf_says skips the check for a
// MuPDF line, and an empty tool_says expects the tool to print nothing of its own.
struct Row {
    std::string name;
    std::function<std::string(const TempDir &)> make; // writes the document, returns its path
    std::vector<std::string> tool_says; // the tool's lines, in order; {out}: the output directory
    std::vector<int> listed;            // the pages in the list file
    std::vector<PageSize> pages;        // the pictures' sizes by page index
    std::string mupdf_says = "";        // a line of MuPDF's, where this MuPDF gives it
};

// Captures name and bytes by value, so the maker stays valid after the row table is built. It
// writes into whichever directory the loop passes it.
std::function<std::string(const TempDir &)> file(const std::string &name, const std::string &bytes)
{
    return [name, bytes](const TempDir &d) {
        write_file(d / name, bytes);
        return d / name;
    };
}

} // namespace

TEST(BadInputTest, EachBrokenDocumentEndsInOrder)
{
    // Every row's document goes into this one directory under a name of its own, while each row
    // gets a fresh output directory in the loop.
    TempDir dir;
    const std::string pdf = small_pdf();
    const std::vector<unsigned char> png = png_bytes(16, 16);
    const std::string png_s(png.begin(), png.end());
    const PageSize small = page_pixels(72, 72);
    const PageSize comic = page_pixels(12, 12); // 16 pixels at MuPDF's 96 dpi for a PNG
    // In each xref entry, three bytes before " 00000 n " is the hundreds digit of the ten-digit
    // offset. Setting it to '7' moves every offset by a multiple of 100, unless that digit is
    // already 7.
    std::string wrong_offsets = pdf;
    for (size_t at = wrong_offsets.find(" 00000 n "); at != std::string::npos;
         at = wrong_offsets.find(" 00000 n ", at + 1))
        wrong_offsets[at - 3] = '7';
    // With n = 10 the cut keeps only the "startxref" line, so the real offset and %%EOF are
    // dropped and replaced by an offset past the end of the file.
    const std::string past_end = cut_after(pdf, "startxref\n", 10) + "99999\n%%EOF\n";
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // Rows with an empty tool_says are documents that MuPDF repairs, so page 0 is still rendered
    // and listed.
    const std::vector<Row> rows = {
        {"empty file",
         file("empty.pdf", ""),
         {"cannot open document: cannot tell in file"},
         {},
         {}},
        {"cut inside the header",
         file("header.pdf", pdf.substr(0, 5)),
         {"cannot open document: no objects found"},
         {},
         {}},
        {"cut inside a content stream",
         file("stream.pdf", cut_after(pdf, "stream\n", 30)),
         {},
         {0},
         {small}},
        {"cut inside the xref table",
         file("xref.pdf", cut_after(pdf, "xref\n", 30)),
         {},
         {0},
         {small}},
        {"cut inside the trailer",
         file("trailer.pdf", cut_after(pdf, "trailer\n", 10)),
         {},
         {0},
         {small}},
        {"xref offsets wrong", file("offsets.pdf", wrong_offsets), {}, {0}, {small}},
        {"startxref past the end", file("startxref.pdf", past_end), {}, {0}, {small}},
        {"page tree loops",
         file("loop.pdf", raw_pdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"},
                                  "/Root 1 0 R")),
         {"cannot render page: cycle in page tree"},
         {},
         {}},
        {"page tree node is its own kid",
         file("self.pdf",
              raw_pdf({catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}, "/Root 1 0 R")),
         {"cannot render page: cycle in page tree"},
         {},
         {}},
        {"content stream of garbage",
         file("garbage.pdf", one_page("/MediaBox [0 0 72 72]", garbage(300, 7))),
         {},
         {0},
         {small},
         "error: syntax error in content stream"},
        {"empty MediaBox", // MuPDF falls back to US Letter
         file("emptybox.pdf", one_page("/MediaBox [0 0 0 0]", "0 0 1 rg 0 0 36 36 re f")),
         {},
         {0},
         {page_pixels(612, 792)}},
        {"corrupt JPEG image",
         file("dct.pdf", page_with_image("/DCTDecode", "\xff\xd8" + garbage(100, 3))),
         {},
         {0},
         {small},
         "warning: padding truncated image"},
        {"corrupt Flate image",
         file("flate.pdf", page_with_image("/FlateDecode", garbage(100, 5))),
         {},
         {0},
         {small},
         "error: zlib error: incorrect header check"},
        {"CBZ with no pictures",
         [](const TempDir &d) {
             write_zip(d / "none.cbz", {{"readme.txt", "no pictures here"}});
             return d / "none.cbz";
         },
         {},
         {},
         {}},
        {"CBZ with a corrupt picture",
         [&](const TempDir &d) {
             // The middle picture keeps the first 40 bytes of a real PNG and then turns to
             // garbage. Pages 0 and 2 are listed, while sizes are given for all three page
             // indices.
             write_zip(d / "bad.cbz", {{"p1.png", png_s},
                                       {"p2.png", png_s.substr(0, 40) + garbage(60, 9)},
                                       {"p3.png", png_s}});
             return d / "bad.cbz";
         },
         {"cannot render page: premature end of data in png image"},
         {0, 2},
         {comic, comic, comic}},
        {"directory",
         [](const TempDir &d) {
             // The return value of mkdir is ignored. A directory as the document fails with the
             // same message as the empty file.
             mkdir((d / "adir").c_str(), 0755);
             return d / "adir";
         },
         {"cannot open document: cannot tell in file"},
         {},
         {}},
        {"page wider than a JPEG can be", // 66480 pixels; JPEG stops at 65500
         file("wide.pdf", one_page("/MediaBox [0 0 24000 10]", "0 0 1 rg 0 0 36 36 re f")),
         {"cannot save picture: {out}/pdf00.jpg"},
         {},
         {}},
        {"4000-byte path to a document",
         [&](const TempDir &d) {
             // Unlike the next test, this 4000-byte path exists, so the run opens it and renders
             // page 0 normally.
             const std::string path = long_path(d.path(), 4000, ".pdf");
             write_file(path, pdf);
             return path;
         },
         {},
         {0},
         {small}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        const std::string doc = row.make(dir);
        const RunResult r = run_tool({doc, out.path()});
        // The exit status is 0 even for documents that cannot be opened or pages that fail. Only
        // stderr and the output directory tell the rows apart.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> says = row.tool_says;
        for (std::string &line : says) {
            // Only the first "{out}" in a line is replaced; 5 is its length.
            const size_t at = line.find("{out}");
            if (at != std::string::npos)
                line.replace(at, 5, out.path());
        }
        EXPECT_EQ(tool_lines(r.err), says) << r.err;
        EXPECT_EQ(message_problems(r.err), std::vector<std::string>{}) << r.err;
        if (!row.mupdf_says.empty()) {
            // Wrapping both strings in newlines means mupdf_says matches only a whole line of
            // stderr, the first line included.
            EXPECT_NE(("\n" + r.err).find("\n" + row.mupdf_says + "\n"), std::string::npos)
                << r.err;
        }
        EXPECT_EQ(listed_pages(out.path()), row.listed);
        EXPECT_EQ(list_file_problems(out.path(), row.pages), std::vector<std::string>{});
    }
}

// MuPDF keeps 255 bytes of an error message: the name that cannot be opened
// is cut short alike in its line and in the tool's.
TEST(BadInputTest, A4000BytePathThatCannotBeOpened)
{
    TempDir dir;
    TempDir out;
    // The document's name fills the path to exactly 4000 bytes, and the file is never created.
    const std::string doc = dir.path() + "/" + std::string(4000 - dir.path().size() - 1, 'a');
    ASSERT_EQ(doc.size(), 4000u);
    const RunResult r = run_tool({doc, out.path()});
    EXPECT_EQ(r.status, 0);
    // "cannot open " takes 12 of the 255 bytes, so the reason ends after the first 243 bytes of
    // the path, and ": File name too long" is cut off in both lines.
    const std::string reason = ("cannot open " + doc + ": File name too long").substr(0, 255);
    EXPECT_EQ(r.err, "error: " + reason + "\ncannot open document: " + reason + "\n");
    EXPECT_EQ(message_problems(r.err), std::vector<std::string>{});
    // Even when the document cannot be opened, the output directory holds the list file and
    // nothing else, and that file is empty.
    EXPECT_EQ(list_dir(out.path()), std::set<std::string>{list_file_name});
    EXPECT_EQ(read_file(list_file_path(out.path())), "");
}
