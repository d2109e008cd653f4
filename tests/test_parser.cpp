// The parser object: its states, the page transform and the page count.
#include "pdf_parser.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Reads the parser's private fields so the tests can check its state directly; each accessor takes
// a const reference and returns the field by value.
struct PDFParserInspector {
    static fz_context *ctx(const PDFParser &p) { return p._ctx; }
    static fz_document *doc(const PDFParser &p) { return p._doc; }
    static fz_matrix ctm(const PDFParser &p) { return p._ctm; }
    static int page_num(const PDFParser &p) { return p._page_num; }
};
using I = PDFParserInspector;

namespace {

// The file name carries the page count, so the loop over counts below can write several documents
// into one TempDir without overwriting any, e.g. pages12.pdf beside pages1.pdf.
std::string pdf_of_pages(const TempDir &dir, int n)
{
    const std::string path = dir / ("pages" + std::to_string(n) + ".pdf");
    write_pdf(path, std::vector<PageSpec>(size_t(n)));
    return path;
}

} // namespace

// Freeing a parser that never made a context or document must leave both null and not fail.
TEST(ParserTest, NewObjectIsEmptyAndFreeingItDoesNothing)
{
    PDFParser p;
    EXPECT_EQ(I::ctx(p), nullptr);
    EXPECT_EQ(I::doc(p), nullptr);
    EXPECT_EQ(I::page_num(p), 0);
    p.free_pdf_document();
    EXPECT_EQ(I::ctx(p), nullptr);
    EXPECT_EQ(I::doc(p), nullptr);
}

// init returns 0 on success and creates the context; loading then returns the page count, here 1.
TEST(ParserTest, InitMakesAContextAndLoadUsesIt)
{
    TempDir dir;
    const std::string path = pdf_of_pages(dir, 1);
    PDFParser p;
    ASSERT_EQ(p.init(), 0);
    fz_context *made = I::ctx(p);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(I::doc(p), nullptr);
    ASSERT_EQ(p.load_pdf_document(path.c_str(), export_resolution), 1);
    EXPECT_EQ(I::ctx(p), made); // the document lives in init's context
    EXPECT_NE(I::doc(p), nullptr);
    p.free_pdf_document();
}

// A parser that was never initialised still loads: the context it makes on its own is released
// again by free_pdf_document.
TEST(ParserTest, LoadWithoutInitMakesItsOwnContext)
{
    TempDir dir;
    const std::string path = pdf_of_pages(dir, 2);
    PDFParser p;
    EXPECT_EQ(p.load_pdf_document(path.c_str(), export_resolution), 2);
    EXPECT_NE(I::ctx(p), nullptr);
    EXPECT_NE(I::doc(p), nullptr);
    p.free_pdf_document();
    EXPECT_EQ(I::ctx(p), nullptr);
}

TEST(ParserTest, PageCountOfRealDocuments)
{
    TempDir dir;
    for (int n : {0, 1, 12}) {
        SCOPED_TRACE(n);
        const std::string path = pdf_of_pages(dir, n);
        PDFParser p;
        ASSERT_EQ(p.init(), 0);
        EXPECT_EQ(p.load_pdf_document(path.c_str(), export_resolution), n);
        EXPECT_EQ(I::page_num(p), n);
        EXPECT_NE(I::doc(p), nullptr); // zero pages is still an open document
        p.free_pdf_document();
        EXPECT_EQ(I::ctx(p), nullptr);
        EXPECT_EQ(I::doc(p), nullptr);
        EXPECT_EQ(I::page_num(p), n); // the count outlives the release
        // The transform, like the page count, is kept after the release.
        EXPECT_FLOAT_EQ(I::ctm(p).a, 2.77f);
        p.free_pdf_document(); // a second release releases nothing
        EXPECT_EQ(I::ctx(p), nullptr);
    }
}

// The zoom is cut to a whole percent of 72 dpi before it becomes a factor: 96 gives 96 x 100 / 72
// = 133.3, cut to 133, so 1.33; -200 gives -277.7, cut toward zero to -277. The transform is a
// pure scale, with no shear or offset.
TEST(ParserTest, ZoomIsIntegerPercentOfResolution)
{
    TempDir dir;
    const std::string path = pdf_of_pages(dir, 1);
    struct Row {
        int resolution;
        int percent;
    };
    const Row rows[] = {{72, 100},  {96, 133},  {100, 138}, {150, 208}, {200, 277},
                        {300, 416}, {600, 833}, {1, 1},     {0, 0},     {-200, -277}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.resolution);
        PDFParser p;
        ASSERT_EQ(p.init(), 0);
        ASSERT_EQ(p.load_pdf_document(path.c_str(), r.resolution), 1);
        const fz_matrix m = I::ctm(p);
        const float factor = float(r.percent) / 100;
        EXPECT_EQ(m.a, factor);
        EXPECT_EQ(m.d, factor);
        EXPECT_EQ(m.b, 0.0f);
        EXPECT_EQ(m.c, 0.0f);
        EXPECT_EQ(m.e, 0.0f);
        EXPECT_EQ(m.f, 0.0f);
        p.free_pdf_document();
    }
}

// Even with init's context in place, a failed open returns -1 and leaves the context, the document
// and the page count empty.
TEST(ParserTest, FailedOpenLeavesTheObjectEmpty)
{
    TempDir dir;
    PDFParser p;
    ASSERT_EQ(p.init(), 0);
    EXPECT_EQ(p.load_pdf_document((dir / "missing.pdf").c_str(), export_resolution), -1);
    EXPECT_EQ(I::ctx(p), nullptr);
    EXPECT_EQ(I::doc(p), nullptr);
    EXPECT_EQ(I::page_num(p), 0);
    p.readResource(const_cast<char *>(dir.path().c_str())); // renders nothing
    // The list file is still created, with no entries.
    EXPECT_EQ(read_file(list_file_path(dir.path())), "");
    p.free_pdf_document();
}
