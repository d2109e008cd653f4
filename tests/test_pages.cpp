// Whole runs of the executable on real documents: the pictures it saves, the
// failures it reports and the list file, byte for byte.
#include "pdf_parser.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

using namespace testsupport;

namespace {

const int letter_w = 1696; // 612 pt x 2.77, widened to whole pixels
const int letter_h = 2194; // 792 pt x 2.77

std::vector<PageSpec> letter_pages(int n)
{
    return std::vector<PageSpec>(size_t(n), PageSpec{612, 792, corner_squares(612, 792)});
}

std::string expected_list(const std::string &dir, const std::vector<int> &pages)
{
    std::string s;
    for (int i : pages)
        s += picture_path(dir, i) + "\n";
    return s;
}

void expect_corner_squares(const Picture &p)
{
    ASSERT_TRUE(p.ok);
    // 50 pt squares are 138 pixels wide; look well inside them.
    EXPECT_TRUE(near(p, 20, 20, 255, 0, 0)) << "top left is red";
    EXPECT_TRUE(near(p, p.width - 20, p.height - 20, 0, 0, 255)) << "bottom right is blue";
    EXPECT_TRUE(near(p, p.width - 20, 20, 255, 255, 255)) << "top right is white";
    EXPECT_TRUE(near(p, 20, p.height - 20, 255, 255, 255)) << "bottom left is white";
}

} // namespace

TEST(PagesTest, EveryPageBecomesAPictureInPageOrder)
{
    TempDir dir;
    const std::string doc = dir / "three.pdf";
    write_pdf(doc, letter_pages(3));
    const std::string out = dir / "out";
    mkdir(out.c_str(), 0755);
    const RunResult r = run_tool({doc, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The names as they are written down for the tool's users.
    EXPECT_EQ(list_dir(out),
              (std::set<std::string>{"filename.txt", "pdf00.jpg", "pdf01.jpg", "pdf02.jpg"}));
    EXPECT_EQ(read_file(list_file_path(out)),
              out + "/pdf00.jpg\n" + out + "/pdf01.jpg\n" + out + "/pdf02.jpg\n");
    for (int i = 0; i < 3; i++) {
        const Picture p = load_jpeg(picture_path(out, i));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.width, letter_w);
        EXPECT_EQ(p.height, letter_h);
        expect_corner_squares(p);
    }
}

// The index takes two digits at least and as many as it needs: past 99 the
// names grow and stay in page order in the list.
TEST(PagesTest, PictureNamesGrowPastTwoDigits)
{
    TempDir dir;
    const int pages = 101;
    write_pdf(dir / "many.pdf", std::vector<PageSpec>(size_t(pages), PageSpec{8, 8, ""}));
    TempDir out;
    const RunResult r = run_tool({dir / "many.pdf", out.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::set<std::string> names = list_dir(out.path());
    EXPECT_EQ(names.size(), size_t(pages) + 1);
    for (const char *name : {"pdf00.jpg", "pdf09.jpg", "pdf10.jpg", "pdf99.jpg", "pdf100.jpg"})
        EXPECT_EQ(names.count(name), 1u) << name;
    std::vector<int> all(static_cast<size_t>(pages));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(listed_pages(out.path()), all);
    EXPECT_EQ(list_file_problems(out.path(), std::vector<PageSize>(all.size(), page_pixels(8, 8))),
              std::vector<std::string>{});
}

TEST(PagesTest, PictureSizeFollowsThePageSize)
{
    TempDir dir;
    const std::vector<PageSpec> pages = {{595, 842, ""}, {100.5f, 50.25f, ""}, {842, 595, ""}};
    write_pdf(dir / "sizes.pdf", pages);
    const RunResult r = run_tool({dir / "sizes.pdf", dir.path()});
    EXPECT_EQ(r.status, 0);
    for (size_t i = 0; i < pages.size(); i++) {
        const Picture p = load_jpeg(picture_path(dir.path(), int(i)));
        ASSERT_TRUE(p.ok);
        const PageSize want = page_pixels(pages[i].width, pages[i].height);
        EXPECT_EQ(p.width, want.width);
        EXPECT_EQ(p.height, want.height);
    }
}

TEST(PagesTest, APageThatFailsIsReportedAndSkipped)
{
    TempDir dir;
    write_file(dir / "holes.pdf", pdf_with_missing_pages(3, {1}));
    const RunResult r = run_tool({dir / "holes.pdf", dir.path()});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> ls = lines(r.err);
    ASSERT_FALSE(ls.empty()) << r.err;
    ASSERT_EQ(ls.back().rfind("cannot render page: ", 0), 0u) << r.err;
    const std::string message = ls.back().substr(strlen("cannot render page: "));
    EXPECT_EQ(message, "cannot find page 2 in page tree"); // this MuPDF counts from 1 here
    ASSERT_GE(ls.size(), 2u);
    EXPECT_EQ(ls[ls.size() - 2], "error: " + message);
    EXPECT_EQ(list_dir(dir.path()),
              (std::set<std::string>{list_file_name, "holes.pdf", "pdf00.jpg", "pdf02.jpg"}));
    EXPECT_EQ(read_file(list_file_path(dir.path())), expected_list(dir.path(), {0, 2}));
}

namespace {

// Three 72 pt pages, each with a red square, under a page tree whose root
// claims `count` pages.
std::string three_pages_claiming(const std::string &count)
{
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count " + count +
                                         " >>"};
    for (int n = 3; n <= 7; n += 2) {
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                       std::to_string(n + 1) + " 0 R >>");
        objs.push_back(stream_object("", "1 0 0 rg 0 36 36 36 re f"));
    }
    return raw_pdf(objs, "/Root 1 0 R");
}

// The offsets of a raw_pdf's objects, from its cross-reference table, and
// the body before that table.
struct RawParts {
    std::string body;
    std::vector<long> offsets; // object i + 1 is at offsets[i]
};
RawParts raw_parts(const std::string &pdf)
{
    RawParts parts;
    const size_t xref = pdf.rfind("\nxref\n") + 1;
    parts.body = pdf.substr(0, xref);
    const size_t count = std::stoul(pdf.substr(xref + 7)) - 1;
    size_t at = pdf.find('\n', xref + 5) + 1 + 20; // past the free entry
    for (size_t i = 0; i < count; i++, at += 20)
        parts.offsets.push_back(std::stol(pdf.substr(at, 10)));
    return parts;
}

// The same document with a cross-reference that lists only its first three
// objects, the third at a wrong offset: MuPDF repairs the file when the first
// page loads, and only then finds the other pages.
std::string with_short_xref(const std::string &pdf)
{
    const RawParts parts = raw_parts(pdf);
    std::string table = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; i++) {
        char entry[32];
        snprintf(entry, sizeof entry, "%010ld 00000 n \n",
                 parts.offsets[size_t(i)] + (i == 2 ? 3 : 0));
        table += entry;
    }
    return parts.body + table + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
           std::to_string(parts.body.size()) + "\n%%EOF\n";
}

// The same document with a cross-reference stream whose `more` further
// entries all place an object in use at one and the same offset.
std::string with_crowded_xref_stream(const std::string &pdf, int more)
{
    const RawParts parts = raw_parts(pdf);
    std::string entries;
    auto entry = [&](int type, long field, int gen) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((field >> shift) & 255);
        entries += char(gen >> 8);
        entries += char(gen & 255);
    };
    entry(0, 0, 65535);
    for (long off : parts.offsets)
        entry(1, off, 0);
    const long xref = long(parts.body.size());
    entry(1, xref, 0); // the stream itself
    for (int i = 0; i < more; i++)
        entry(1, 1, 0);
    const std::string size = std::to_string(parts.offsets.size() + 2 + size_t(more));
    const std::string num = std::to_string(parts.offsets.size() + 1);
    return parts.body + num + " 0 obj\n" +
           stream_object("/Type /XRef /Size " + size + " /W [1 4 2] /Root 1 0 R", entries) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

} // namespace

// A page count the file cannot hold is cut to what it can: the real pages are
// saved and listed, the run ends at once with a bounded report, and a count
// that fits is left alone.
TEST(PagesTest, APageCountTheDocumentCannotHoldIsCut)
{
    struct Row {
        const char *what;
        std::string doc;
        int pages;  // saved and listed
        bool cut;   // the run ends with the cut line
    };
    const Row rows[] = {
        {"2^31 - 1", three_pages_claiming("2147483647"), 3, true},
        {"10^10", three_pages_claiming("10000000000"), 3, true},
        {"10^8", three_pages_claiming("100000000"), 3, true},
        {"the count it holds", three_pages_claiming("3"), 3, false},
        {"repaired as it loads", with_short_xref(three_pages_claiming("2147483647")), 3, true},
        {"repaired, the count it holds", with_short_xref(three_pages_claiming("3")), 3, false},
        {"20,000 entries at one offset",
         with_crowded_xref_stream(three_pages_claiming("2147483647"), 20000), 3, true},
        {"20,000 entries at one offset, the count it holds",
         with_crowded_xref_stream(three_pages_claiming("3"), 20000), 3, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        write_file(dir / "doc.pdf", row.doc);
        const std::string out = dir / "out";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        // Before the cut, such a run went on for hours.
        const RunResult r =
            run_command({"/usr/bin/timeout", "60", tool_path(), dir / "doc.pdf", out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(list_file_problems(out, std::vector<PageSize>(size_t(row.pages),
                                                                page_pixels(72, 72))),
                  std::vector<std::string>{});
        std::vector<int> all(size_t(row.pages));
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(listed_pages(out), all);
        const Picture last = load_jpeg(picture_path(out, row.pages - 1));
        EXPECT_TRUE(near(last, 50, 50, 255, 0, 0)) << "top left is red";
        EXPECT_TRUE(near(last, 150, 150, 255, 255, 255)) << "bottom right is white";

        EXPECT_EQ(message_problems(r.err), std::vector<std::string>{});
        const RunOutcome o = run_outcome(r.err);
        if (!row.cut) {
            EXPECT_EQ(o.count_cut_to, -1) << r.err;
            EXPECT_EQ(o.pages_skipped, 0) << r.err;
            continue;
        }
        // Each index from the last page to the cut is tried and reported.
        const std::vector<std::string> ls = lines(r.err);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back().rfind("page count cut from ", 0), 0u) << ls.back();
        EXPECT_GE(o.count_cut_to, row.pages);
        // The file's objects (nine, with a cross-reference stream) and the
        // one place that a crowd of entries shares.
        EXPECT_LE(o.count_cut_to, 10) << "no more than the places of the file's objects";
        EXPECT_EQ(o.pages_skipped, o.count_cut_to - row.pages);
        EXPECT_LE(ls.size(), 24u) << r.err;
    }
}

TEST(PagesTest, ADocumentOfNoPagesGivesAnEmptyList)
{
    TempDir dir;
    write_pdf(dir / "empty.pdf", {});
    const RunResult r = run_tool({dir / "empty.pdf", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"empty.pdf", list_file_name}));
    EXPECT_EQ(read_file(list_file_path(dir.path())), "");
}

// Each kind of document that MuPDF opens besides PDF goes the same way.
TEST(PagesTest, OtherDocumentKinds)
{
    TempDir dir;
    const std::string png = dir / "image.png";
    write_png(png, 200, 100);
    const std::vector<unsigned char> png_data = png_bytes(60, 40);
    write_zip(dir / "comic.cbz", {{"p1.png", std::string(png_data.begin(), png_data.end())},
                                  {"p2.png", std::string(png_data.begin(), png_data.end())}});
    write_file(dir / "drawing.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
               "<rect width=\"200\" height=\"100\" fill=\"white\"/>"
               "<rect x=\"0\" y=\"0\" width=\"40\" height=\"30\" fill=\"#ff0000\"/>"
               "<rect x=\"160\" y=\"70\" width=\"40\" height=\"30\" fill=\"#0000ff\"/></svg>");
    write_file(dir / "page.html", "<html><body><h1>Title</h1><p>Some text.</p></body></html>");
    write_epub(
        dir / "book.epub",
        {{"c1.xhtml", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                      "<head><title>c</title></head><body><p>Chapter one.</p></body></html>"}});

    struct Row {
        std::string doc;
        int pages;
        bool corners; // red at the top left, blue at the bottom right
    };
    const Row rows[] = {{png, 1, true},
                        {dir / "comic.cbz", 2, true},
                        {dir / "drawing.svg", 1, true},
                        {dir / "page.html", 1, false},
                        {dir / "book.epub", 1, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.doc);
        TempDir out;
        const RunResult r = run_tool({row.doc, out.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("cannot "), std::string::npos) << r.err;
        std::vector<int> indexes;
        for (int i = 0; i < row.pages; i++)
            indexes.push_back(i);
        EXPECT_EQ(read_file(list_file_path(out.path())), expected_list(out.path(), indexes));
        for (int i : indexes) {
            const Picture p = load_jpeg(picture_path(out.path(), i));
            ASSERT_TRUE(p.ok);
            EXPECT_GT(p.width, 0);
            EXPECT_GT(p.height, 0);
            if (row.corners) {
                EXPECT_TRUE(near(p, 3, 3, 255, 0, 0));
                EXPECT_TRUE(near(p, p.width - 4, p.height - 4, 0, 0, 255));
            }
        }
    }
}

// A document that only opens with its user password is not opened, rather
// than rendered as blank pages; one with only an owner password opens as any.
TEST(PagesTest, ProtectedDocuments)
{
    TempDir dir;
    const std::vector<PageSpec> pages = letter_pages(2);
    write_pdf(dir / "user.pdf", pages, "secret", "owner");
    write_pdf(dir / "owner.pdf", pages, "", "owner");
    {
        TempDir out;
        const RunResult r = run_tool({dir / "user.pdf", out.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: document needs a password\n"
                         "cannot open document: document needs a password\n");
        EXPECT_EQ(list_dir(out.path()), std::set<std::string>{list_file_name});
        EXPECT_EQ(read_file(list_file_path(out.path())), "");
    }
    {
        TempDir out;
        const RunResult r = run_tool({dir / "owner.pdf", out.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(list_file_path(out.path())), expected_list(out.path(), {0, 1}));
        for (int i : {0, 1}) {
            const Picture p = load_jpeg(picture_path(out.path(), i));
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(p.width, letter_w);
            EXPECT_EQ(p.height, letter_h);
            expect_corner_squares(p);
        }
    }
}

// A page that no JPEG can hold (more than 65500 pixels a side) is reported
// before any of its pixels is allocated: under a 512 MB address-space limit
// the 30000 pt page beside it would need 20 GB.
TEST(PagesTest, APageNoJpegCanHoldIsSkippedBeforeItIsRendered)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    TempDir dir;
    write_pdf(dir / "mixed.pdf", {PageSpec{72, 72, corner_squares(72, 72)},
                                  PageSpec{30000, 30000, "0 0 1 rg 0 0 36 36 re f"},
                                  PageSpec{23646, 10, ""}, // 65500 pixels: still fits
                                  PageSpec{72, 72, corner_squares(72, 72)}});
    TempDir out;
    const RunResult r = run_command({"/bin/sh", "-c", "ulimit -v 524288 && exec \"$@\"", "sh",
                                     tool_path(), dir / "mixed.pdf", out.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot save picture: " + (out / "pdf01.jpg") + "\n");
    EXPECT_EQ(read_file(list_file_path(out.path())), expected_list(out.path(), {0, 2, 3}));
    EXPECT_EQ(list_dir(out.path()),
              (std::set<std::string>{list_file_name, "pdf00.jpg", "pdf02.jpg", "pdf03.jpg"}));
    const Picture wide = load_jpeg(picture_path(out.path(), 2));
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.width, 65500);
    EXPECT_EQ(wide.height, page_pixels(23646, 10).height);
    for (int i : {0, 3}) {
        const Picture p = load_jpeg(picture_path(out.path(), i));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.width, page_pixels(72, 72).width);
        expect_corner_squares(p);
    }
}

// A page too thin to give a single pixel: FreeImage makes no bitmap of it.
TEST(PagesTest, APageWithoutPixelsIsReportedAndSkipped)
{
    TempDir dir;
    write_file(dir / "thin.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.0001\" height=\"10\"></svg>");
    TempDir out;
    const RunResult r = run_tool({dir / "thin.svg", out.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "cannot convert page: 0\n");
    EXPECT_EQ(list_dir(out.path()), std::set<std::string>{list_file_name});
    EXPECT_EQ(read_file(list_file_path(out.path())), "");
}

TEST(ListFileTest, PathsAreKeptExactlyAsFormed)
{
    TempDir dir;
    write_pdf(dir / "two.pdf", {PageSpec{72, 72, ""}, PageSpec{72, 72, ""}});
    mkdir((dir / "rel").c_str(), 0755);
    mkdir((dir / "sortie-\xc3\xa9t\xc3\xa9").c_str(), 0755);
    struct Row {
        std::string out_arg; // as passed
        std::string cwd;
        std::string list_path; // where the list lands
        std::string entry_prefix;
    };
    const Row rows[] = {
        {dir.path() + "/", "", list_file_path(dir.path()), dir.path() + "/"},
        {"rel", dir.path(), list_file_path(dir / "rel"), "rel"},
        {"./rel/", dir.path(), list_file_path(dir / "rel"), "./rel/"},
        {dir / "sortie-\xc3\xa9t\xc3\xa9", "", list_file_path(dir / "sortie-\xc3\xa9t\xc3\xa9"),
         dir / "sortie-\xc3\xa9t\xc3\xa9"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.out_arg);
        const RunResult r = run_tool({dir / "two.pdf", row.out_arg}, row.cwd);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string list = read_file(row.list_path);
        // The prefix, "/" and the name, even after a "/" of the prefix's own.
        EXPECT_EQ(list, row.entry_prefix + "/pdf00.jpg\n" + row.entry_prefix + "/pdf01.jpg\n");
        EXPECT_EQ(list.find('\r'), std::string::npos);
        // Every entry names the picture that was saved, byte for byte.
        for (const std::string &entry : lines(list))
            EXPECT_TRUE(load_jpeg(row.cwd.empty() ? entry : row.cwd + "/" + entry).ok) << entry;
    }
}

// A directory name is bytes, whatever they are as text: the list file goes
// into that very directory and names the pictures byte for byte, also next to
// a directory whose name is the same text made valid UTF-8.
TEST(ListFileTest, AnyBytesInTheDirectoryName)
{
    TempDir dir;
    write_pdf(dir / "two.pdf", {PageSpec{72, 72, ""}, PageSpec{72, 72, ""}});
    struct Row {
        std::string name;
        std::string look_alike; // made too, and must stay empty
    };
    const Row rows[] = {
        {"plain", ""},
        {"sortie-\xc3\xa9t\xc3\xa9", ""},                       // valid UTF-8
        {"lat\xe9", ""},                                        // Latin-1
        {"\xff\xfe-end", ""},                                   // never part of UTF-8
        {"near\xe9", "near\xef\xbf\xbd"},                       // next to its U+FFFD look-alike
        {"mixed-\xc3\xa9-\xe9", "mixed-\xc3\xa9-\xef\xbf\xbd"}, // valid and invalid in one name
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir / row.name;
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        if (!row.look_alike.empty()) {
            ASSERT_EQ(mkdir((dir / row.look_alike).c_str(), 0755), 0);
        }
        const RunResult r = run_tool({dir / "two.pdf", out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_dir(out), (std::set<std::string>{list_file_name, "pdf00.jpg", "pdf01.jpg"}));
        EXPECT_EQ(read_file(list_file_path(out)), expected_list(out, {0, 1}));
        for (const std::string &entry : lines(read_file(list_file_path(out)))) {
            EXPECT_TRUE(load_jpeg(entry).ok) << entry;
        }
        if (!row.look_alike.empty()) {
            EXPECT_EQ(list_dir(dir / row.look_alike), std::set<std::string>{});
        }
    }
}

TEST(ListFileTest, AnEarlierLongerListIsFullyReplaced)
{
    TempDir dir;
    write_pdf(dir / "one.pdf", {PageSpec{72, 72, ""}});
    write_file(list_file_path(dir.path()), std::string(5000, 'x') + "\n");
    EXPECT_EQ(run_tool({dir / "one.pdf", dir.path()}).status, 0);
    EXPECT_EQ(read_file(list_file_path(dir.path())), expected_list(dir.path(), {0}));
}

TEST(ListFileTest, AMissingDirectoryIsReportedAndNothingIsCreated)
{
    TempDir dir;
    write_pdf(dir / "two.pdf", {PageSpec{72, 72, ""}, PageSpec{72, 72, ""}});
    const std::string missing = dir / "no-such-dir";
    const RunResult r = run_tool({dir / "two.pdf", missing});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot save picture: " + missing + "/pdf00.jpg\n" +
                         "cannot save picture: " + missing + "/pdf01.jpg\n" + "open failed \n");
    EXPECT_FALSE(exists(missing));
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"two.pdf"});
}

// A picture that is not saved is reported and left out of the list.
TEST(ListFileTest, APictureThatIsNotSavedIsNotListed)
{
    TempDir dir;
    write_pdf(dir / "three.pdf",
              {PageSpec{72, 72, ""}, PageSpec{72, 72, ""}, PageSpec{72, 72, ""}});
    struct Row {
        const char *name;
        void (*block)(const std::string &path);
    };
    const Row rows[] = {
        {"directory", [](const std::string &p) { mkdir(p.c_str(), 0755); }},
        {"full disk", [](const std::string &p) { ASSERT_EQ(symlink("/dev/full", p.c_str()), 0); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir out;
        row.block(picture_path(out.path(), 1));
        const RunResult r = run_tool({dir / "three.pdf", out.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "cannot save picture: " + (out / "pdf01.jpg") + "\n");
        EXPECT_EQ(read_file(list_file_path(out.path())), expected_list(out.path(), {0, 2}));
    }
}

TEST(ListFileTest, AListThatCannotBeWrittenIsReported)
{
    TempDir dir;
    write_pdf(dir / "one.pdf", {PageSpec{72, 72, ""}});
    ASSERT_EQ(symlink("/dev/full", list_file_path(dir.path()).c_str()), 0);
    const RunResult r = run_tool({dir / "one.pdf", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "write failed \n");
}

// Qt filters its debug channel through logging rules from the environment or
// a qtlogging.ini of the user's or the system's; the list file's failures are
// reported under any of them, byte for byte.
TEST(ListFileTest, ItsFailuresAreReportedWhateverQtsLoggingRules)
{
    TempDir dir;
    write_pdf(dir / "one.pdf", {PageSpec{72, 72, ""}});
    const std::string rules = "[Rules]\n*.debug=false\n";
    for (const char *config : {"system", "user"}) {
        const std::string d = dir / (std::string(config) + "/QtProject");
        std::filesystem::create_directories(d);
        write_file(d + "/qtlogging.ini", rules);
    }
    write_file(dir / "rules.ini", rules);

    // A home and configuration directories of the test's own, so that no rule
    // of the machine's or of whoever runs the tests comes in.
    const std::vector<std::string> clean = {
        "/usr/bin/env", "-u", "QT_LOGGING_RULES", "-u", "QT_LOGGING_CONF",
        "HOME=" + (dir / "home"), "XDG_CONFIG_HOME=" + (dir / "home/.config"),
        "XDG_CONFIG_DIRS=" + (dir / "none")};
    struct Row {
        const char *what;
        std::string setting;
    };
    const Row rows[] = {
        {"no rules", ""},
        {"every category's debug off", "QT_LOGGING_RULES=*.debug=false"},
        {"the default category's debug off", "QT_LOGGING_RULES=default.debug=false"},
        {"every message off", "QT_LOGGING_RULES=*=false"},
        {"a rules file named by QT_LOGGING_CONF", "QT_LOGGING_CONF=" + (dir / "rules.ini")},
        {"the system's qtlogging.ini", "XDG_CONFIG_DIRS=" + (dir / "system")},
        {"the user's qtlogging.ini", "XDG_CONFIG_HOME=" + (dir / "user")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> argv = clean;
        if (!row.setting.empty())
            argv.push_back(row.setting);
        argv.push_back(tool_path());
        argv.push_back(dir / "one.pdf");

        const std::string missing = dir / "no-such-dir";
        std::vector<std::string> open_fails = argv;
        open_fails.push_back(missing);
        RunResult r = run_command(open_fails);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "cannot save picture: " + missing + "/pdf00.jpg\n" + "open failed \n");

        TempDir out;
        ASSERT_EQ(symlink("/dev/full", list_file_path(out.path()).c_str()), 0);
        std::vector<std::string> write_fails = argv;
        write_fails.push_back(out.path());
        r = run_command(write_fails);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "write failed \n");
    }
}

// Paths longer than any fixed buffer are built whole.
TEST(ListFileTest, ALongOutputDirectoryWorks)
{
    TempDir dir;
    write_pdf(dir / "one.pdf", {PageSpec{72, 72, ""}});
    std::string out = dir.path();
    while (out.size() < 400) {
        out += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    }
    const RunResult r = run_tool({dir / "one.pdf", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(list_file_path(out)), expected_list(out, {0}));
    EXPECT_TRUE(load_jpeg(picture_path(out, 0)).ok);
}
