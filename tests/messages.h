// The tool's messages on standard error and the form of a run's stream.
#ifndef TESTS_MESSAGES_H
#define TESTS_MESSAGES_H

#include <string>
#include <vector>

namespace testsupport {

// The lines of a run's standard error that are the tool's own messages, in order.
std::vector<std::string> tool_lines(const std::string &err);

// What is wrong with the form of a run's standard error: a line that is none
// of the tool's messages, MuPDF's "error: " / "warning: " / "... repeated"
// lines or libjpeg's own warnings; a tool line reporting a MuPDF error that
// does not come right after MuPDF's "error: " line of the same text; a last
// line without its line feed. Empty when all is well.
std::vector<std::string> message_problems(const std::string &err);

} // namespace testsupport

#endif
