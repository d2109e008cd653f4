/*
 * Checks what a run left in an output directory. The list file is read, each line is mapped back
 * to a page index through picture_index, and then each listed picture is checked for order, JPEG
 * framing, decoding and size. Finally the directory is scanned for picture files that the list
 * leaves out. All three public overloads end in problems_of, where a null size lookup means the
 * page count and sizes are unknown.
 */
#include "list_file_check.h"

#include "fixtures.h"
#include "pdf_parser.h"

#include <sys/stat.h>

#include <algorithm>

namespace testsupport {

namespace {

// The page index i for which path is picture_path(dir, i), or -1: the index
// is the first run of digits after dir.
int picture_index(const std::string &dir, const std::string &path)
{
    // A path that does not start with dir cannot be one of its pictures.
    if (path.compare(0, dir.size(), dir) != 0)
        return -1;
    // The search starts after the dir prefix, so digits inside dir itself are never taken as the
    // index.
    const size_t at = path.find_first_of("0123456789", dir.size());
    if (at == std::string::npos)
        return -1;
    const std::string digits = path.substr(at, path.find_first_not_of("0123456789", at) - at);
    // Ten digits can exceed the int range and make stoi throw, so such runs are rejected; nine
    // digits, at most 999999999, always fit.
    if (digits.size() > 9)
        return -1;
    const int i = std::stoi(digits);
    // Rebuilding the path from the index and comparing it whole rejects any line that differs in
    // anything but the digits, such as extra text after them.
    return path == picture_path(dir, i) ? i : -1;
}

} // namespace

std::vector<int> listed_pages(const std::string &out_dir)
{
    std::vector<int> pages;
    // One entry per line, -1 included, so the result lines up index by index with lines() of the
    // same file.
    for (const std::string &line : lines(read_file(list_file_path(out_dir))))
        pages.push_back(picture_index(out_dir, line));
    return pages;
}

namespace {

// size_of null: the pages are not known, any index and any size will do.
std::vector<std::string> problems_of(const std::string &out_dir, const PageSizes *size_of)
{
    std::vector<std::string> problems;
    const std::string list_path = list_file_path(out_dir);
    struct stat st;
    // Without a regular list file nothing else can be checked, so this is the only problem
    // reported.
    if (stat(list_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {"no list file " + list_path};
    const std::string text = read_file(list_path);
    // An empty list file passes this check; it has no last line to end.
    if (!text.empty() && text.back() != '\n')
        problems.push_back("the last line does not end in a line feed");
    const std::vector<std::string> entries = lines(text);
    const std::vector<int> pages = listed_pages(out_dir);
    std::vector<int> seen;
    int last = -1;
    for (size_t k = 0; k < entries.size(); k++) {
        const std::string &entry = entries[k];
        // This relies on listed_pages splitting the same file into exactly as many entries as
        // lines(text) gave.
        const int i = pages[k];
        if (i < 0) {
            problems.push_back("not a picture path of this directory: " + entry);
            continue;
        }
        // The rule is strictly rising, so a repeat fails too. For 0, 2, 2 the third entry is
        // flagged.
        if (i <= last)
            problems.push_back("out of page order: " + entry);
        // Keeping the maximum also flags entries after a drop. For 0, 5, 3, 4, both 3 and 4 are
        // flagged.
        last = std::max(last, i);
        seen.push_back(i);
        // want is compared only when size_of is set, so its default value never matters.
        PageSize want;
        if (size_of) {
            const std::optional<PageSize> size = (*size_of)(i);
            if (!size) {
                problems.push_back("the document has no such page: " + entry);
                continue;
            }
            want = *size;
        }
        const std::string bytes = read_file(entry);
        // Checks the start-of-image and end-of-image markers before decoding. The size of at least
        // 4 keeps the two markers from overlapping.
        if (bytes.size() < 4 || bytes.compare(0, 2, "\xff\xd8") != 0 ||
            bytes.compare(bytes.size() - 2, 2, "\xff\xd9") != 0) {
            problems.push_back("not a whole JPEG file: " + entry);
            continue;
        }
        const Picture p = load_jpeg(entry);
        if (!p.ok)
            problems.push_back("does not decode as JPEG: " + entry);
        else if (size_of && (p.width != want.width || p.height != want.height))
            problems.push_back(entry + " is " + std::to_string(p.width) + "x" +
                               std::to_string(p.height) + ", the page " +
                               std::to_string(want.width) + "x" + std::to_string(want.height));
    }
    // Only names that round-trip through picture_index count as pictures. Indexes flagged as out
    // of order are still in seen.
    for (const std::string &name : list_dir(out_dir)) {
        const int i = picture_index(out_dir, out_dir + "/" + name);
        if (i >= 0 && std::find(seen.begin(), seen.end(), i) == seen.end())
            problems.push_back("not listed: " + name);
    }
    return problems;
}

} // namespace

std::vector<std::string> list_file_problems(const std::string &out_dir, const PageSizes &size_of)
{
    return problems_of(out_dir, &size_of);
}

std::vector<std::string> list_file_problems(const std::string &out_dir)
{
    return problems_of(out_dir, nullptr);
}

std::vector<std::string> list_file_problems(const std::string &out_dir,
                                            const std::vector<PageSize> &pages)
{
    // An index outside pages gives nullopt, which problems_of reports as a page the document does
    // not have.
    return list_file_problems(out_dir, [&](int i) -> std::optional<PageSize> {
        if (i < 0 || size_t(i) >= pages.size())
            return std::nullopt;
        return pages[size_t(i)];
    });
}

} // namespace testsupport
