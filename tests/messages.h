// The tool's messages on standard error and the form of a run's stream.
#ifndef TESTS_MESSAGES_H
#define TESTS_MESSAGES_H

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// What a message of the tool's says about the rest of the run.
enum class MessageKind {
    // MuPDF could not be set up. The run goes on: opening the document sets
    // it up once more, and opens nothing when that fails too.
    setup_failed,
    not_opened,   // no document: no page is rendered, the list file is empty
    page_skipped, // that page is neither saved nor listed; the others go on
    list_file,    // the list file is not written whole; the pictures stay
    // The document claims more pages than it can hold: the indexes from the
    // cut on are not tried.
    count_cut,
    run_ends,     // the run stops before its list file, with exit status 1
};

// The kind of a line of standard error that is one of the tool's messages;
// nullopt for any other line.
std::optional<MessageKind> message_kind(const std::string &line);

// What the tool's messages on a run's standard error say of the run.
struct RunOutcome {
    bool not_opened = false; // no document was opened
    int pages_skipped = 0;   // one message for each page skipped
    int list_failures = 0;
    int count_cut_to = -1; // the pages tried when the count was cut, else -1
    int ends = 0; // messages that the run stopped early: at most one
};
RunOutcome run_outcome(const std::string &err);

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
