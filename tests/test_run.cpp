// The executable as a whole: argument check, documents that cannot be opened,
// and no leak on any path.
#include "pdf_parser.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(RunTest, WrongArgumentCountEndsWith255AndDoesNothing)
{
    TempDir dir;
    const std::string doc = dir / "a.pdf";
    write_pdf(doc, {PageSpec{}});
    const std::string out = dir / "out";
    const std::vector<std::vector<std::string>> rows = {
        {}, {doc}, {doc, out, out}, {doc, dir.path(), dir.path()}};
    for (const auto &args : rows) {
        SCOPED_TRACE(args.size());
        const RunResult r = run_tool(args, dir.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"a.pdf"});
    }
}

// MuPDF's own "error: " line comes first, then the tool's line with the same message.
static void expect_error_then(const std::string &err, const std::string &tool_prefix)
{
    const std::vector<std::string> ls = lines(err);
    ASSERT_GE(ls.size(), 2u) << err;
    const std::string &last = ls.back();
    ASSERT_EQ(last.rfind(tool_prefix, 0), 0u) << err;
    const std::string message = last.substr(tool_prefix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(ls[ls.size() - 2], "error: " + message) << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST(RunTest, DocumentThatCannotBeOpened)
{
    TempDir dir;
    write_file(dir / "garbage.pdf", std::string(4096, '\x7f') + "not a pdf at all");
    write_pdf(dir / "locked.pdf", {PageSpec{}}, "secret", "owner");
    struct Row {
        std::string doc;
        std::string mupdf_says; // part of MuPDF's message, where this library gives it
    };
    const Row rows[] = {
        {dir / "missing.pdf",
         "cannot open " + (dir / "missing.pdf") + ": No such file or directory"},
        {"", ""},
        {dir / "garbage.pdf", ""},
        {dir / "locked.pdf", "document needs a password"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.doc);
        TempDir out;
        const RunResult r = run_tool({row.doc, out.path()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        expect_error_then(r.err, "cannot open document: ");
        if (!row.mupdf_says.empty()) {
            const std::vector<std::string> ls = lines(r.err);
            EXPECT_EQ(ls.empty() ? "" : ls.back(), "cannot open document: " + row.mupdf_says);
        }
        EXPECT_EQ(list_dir(out.path()), std::set<std::string>{list_file_name});
        EXPECT_EQ(read_file(list_file_path(out.path())), "");
    }
}

// An EPUB whose spine names a chapter the archive lacks opens, but its pages
// cannot be counted.
TEST(RunTest, DocumentWhosePagesCannotBeCounted)
{
    TempDir dir;
    write_epub(dir / "hollow.epub", {{"c1.xhtml", ""}});
    TempDir out;
    const RunResult r = run_tool({dir / "hollow.epub", out.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    expect_error_then(r.err, "cannot count number of pages: ");
    EXPECT_EQ(list_dir(out.path()), std::set<std::string>{list_file_name});
    EXPECT_EQ(read_file(list_file_path(out.path())), "");
}

// Memory that runs out inside QtCore ends the run in order: what the object
// holds is released, the reason is printed and the exit status is 1.
TEST(RunTest, ExhaustedMemoryEndsTheRunInOrder)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns malloc in this build";
#endif
    TempDir dir;
    write_pdf(dir / "two.pdf", {PageSpec{72, 72, ""}, PageSpec{72, 72, ""}});
    setenv("LD_PRELOAD", FAIL_QT_ALLOC, 1);
    const RunResult r = run_tool({dir / "two.pdf", dir.path()});
    unsetenv("LD_PRELOAD");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot export document: std::bad_alloc\n");
    EXPECT_TRUE(load_jpeg(picture_path(dir.path(), 0)).ok); // saved before memory ran out
    EXPECT_FALSE(exists(list_file_path(dir.path())));
}

// Valgrind on the real executable: no context, document, pixmap or bitmap is
// left unreleased, whichever way the run ends.
TEST(RunTest, NoLeakOnAnyPath)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "LeakSanitizer covers this build";
#endif
    if (!exists("/usr/bin/valgrind"))
        GTEST_SKIP() << "valgrind is not installed";
    TempDir dir;
    // Small pages keep valgrind quick.
    write_pdf(dir / "two.pdf", {PageSpec{72, 72, "1 0 0 rg 0 0 36 36 re f"}, PageSpec{72, 72, ""}});
    write_file(dir / "missing_page.pdf", pdf_with_missing_pages(2, {1}));
    write_epub(dir / "hollow.epub", {{"c1.xhtml", ""}});
    struct Row {
        std::string doc;
        std::string out;
    };
    const Row rows[] = {
        {dir / "two.pdf", dir.path()},          // success
        {dir / "missing_page.pdf", dir.path()}, // a page that fails to render
        {dir / "nothing.pdf", dir.path()},      // failed open
        {dir / "hollow.epub", dir.path()},      // failed count
        {dir / "two.pdf", dir / "no-such-dir"}, // nothing can be saved
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.doc + " -> " + row.out);
        const RunResult r = run_command({"/usr/bin/valgrind", "--quiet", "--leak-check=full",
                                         "--errors-for-leak-kinds=definite,indirect",
                                         "--error-exitcode=99", tool_path(), row.doc, row.out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("definitely lost"), std::string::npos) << r.err;
    }
}
