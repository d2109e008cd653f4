// What a run left in its output directory: the list file against the pages.
#ifndef TESTS_LIST_FILE_CHECK_H
#define TESTS_LIST_FILE_CHECK_H

#include "pictures.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// What a run left in a fresh output directory, against the pages that the
// document has. The list file must exist; each of its lines must end in "\n"
// and be picture_path(out_dir, i), with page indexes i rising; each must name
// a file that decodes as a whole JPEG of the size that size_of gives for that
// index (nullopt: no such page); and no picture in out_dir may be missing from
// the list. Returns one line for each problem, none when everything holds.
using PageSizes = std::function<std::optional<PageSize>(int)>;
std::vector<std::string> list_file_problems(const std::string &out_dir, const PageSizes &size_of);
// The same with the pictures' sizes by page index.
std::vector<std::string> list_file_problems(const std::string &out_dir,
                                            const std::vector<PageSize> &pages);
// The same when the document's pages are not known: a listed picture may
// have any index and any size, and must still be a whole JPEG.
std::vector<std::string> list_file_problems(const std::string &out_dir);

// The indexes that the list file of a run into out_dir names, in its order;
// -1 for a line that is not the picture_path of out_dir and some index.
std::vector<int> listed_pages(const std::string &out_dir);

} // namespace testsupport

#endif
