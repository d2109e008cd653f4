// Several runs at once, each on its own document into its own directory, give
// what the same runs give one after another.
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

using namespace testsupport;

namespace {

// Every file of dir, by name, with its bytes.
std::map<std::string, std::string> contents(const std::string &dir)
{
    // Keyed by file name, so the comparison of two directories does not depend on the order in
    // which files are listed.
    std::map<std::string, std::string> files;
    for (const std::string &name : list_dir(dir))
        files[name] = read_file(dir + "/" + name);
    return files;
}

void empty_dir(const std::string &dir)
{
    for (const std::string &name : list_dir(dir))
        ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0);
}

} // namespace

TEST(ConcurrencyTest, RunsAtOnceGiveWhatRunsInTurnGive)
{
    TempDir dir;
    std::vector<PageSpec> pages;
    for (int i = 0; i < 4; i++)
        pages.push_back({200, 150,
                         corner_squares(200, 150) + "BT /F1 20 Tf 60 70 Td (page " +
                             std::to_string(i) + ") Tj ET"});
    write_pdf(dir / "a.pdf", pages);
    write_pdf(dir / "b.pdf", {PageSpec{300, 100, corner_squares(300, 100)}});
    const std::vector<unsigned char> png = png_bytes(80, 60);
    write_zip(dir / "c.cbz", {{"1.png", std::string(png.begin(), png.end())},
                              {"2.png", std::string(png.begin(), png.end())}});
    write_file(dir / "d.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" "
                              "height=\"90\"><circle cx=\"60\" cy=\"45\" r=\"40\" fill=\"red\"/>"
                              "</svg>");
    write_file(dir / "e.pdf", pdf_with_missing_pages(3, {1})); // a page that fails
    // a.pdf, c.cbz and b.pdf appear twice, so two concurrent runs read the same document, each
    // writing into its own output directory.
    const std::vector<std::string> docs = {"a.pdf", "b.pdf", "c.cbz", "d.svg",
                                           "e.pdf", "a.pdf", "c.cbz", "b.pdf"};

    std::vector<std::string> outs;
    std::vector<std::vector<std::string>> commands;
    // Directories out0 to out7 are made one per entry, repeated documents included, and each
    // command names its own.
    for (size_t k = 0; k < docs.size(); k++) {
        outs.push_back(dir / ("out" + std::to_string(k)));
        ASSERT_EQ(mkdir(outs.back().c_str(), 0755), 0);
        commands.push_back({tool_path(), dir / docs[k], outs.back()});
    }

    std::vector<RunResult> in_turn;
    std::vector<std::map<std::string, std::string>> in_turn_files;
    // This sequential pass gives the expected status, output and files for each command. Each
    // directory is emptied afterwards so the concurrent rounds start from the same empty state.
    for (size_t k = 0; k < docs.size(); k++) {
        in_turn.push_back(run_command(commands[k]));
        in_turn_files.push_back(contents(outs[k]));
        EXPECT_GE(in_turn_files.back().size(), 2u) << docs[k]; // the list and a picture
        empty_dir(outs[k]);
    }

    // Three rounds give different interleavings more chances to show up. Every round is checked
    // against the sequential results and then clears the directories again.
    for (int round = 0; round < 3; round++) {
        const std::vector<RunResult> together = run_commands_together(commands);
        for (size_t k = 0; k < docs.size(); k++) {
            SCOPED_TRACE(docs[k] + " into " + outs[k]);
            EXPECT_EQ(together[k].status, in_turn[k].status);
            EXPECT_EQ(together[k].out, in_turn[k].out);
            EXPECT_EQ(together[k].err, in_turn[k].err);
            EXPECT_TRUE(contents(outs[k]) == in_turn_files[k]);
            empty_dir(outs[k]);
        }
    }
}
