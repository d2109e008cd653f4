/*
 * Classifies the lines of a run's standard error. tool_message matches a line against the table of
 * the tool's messages, and the other functions build on that match. run_outcome tallies the kinds
 * into a RunOutcome, and tool_lines keeps only the tool's own lines. message_problems checks the
 * form: a line that is not a tool message must be a MuPDF line or a libjpeg warning, and a tool
 * message carrying a MuPDF reason must come right after MuPDF's error line with the same text.
 */
#include "messages.h"

#include "fixtures.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// The tool's messages: a whole line, or a prefix followed by a reason or a
// path; a reason after a caught MuPDF error repeats MuPDF's message.
struct ToolMessage {
    // The exact line when whole is set; otherwise the prefix that starts the line.
    const char *text;
    bool whole;        // the line is exactly the text
    bool mupdf_reason; // the rest of the line is MuPDF's message
    MessageKind kind;
};
// tool_message returns the first entry that matches, so where two prefixes could both match, the
// one earlier in the table wins.
const ToolMessage tool_messages[] = {
    {"cannot create mupdf context", true, false, MessageKind::setup_failed},
    {"cannot register document handlers: ", false, true, MessageKind::setup_failed},
    {"cannot open document: ", false, true, MessageKind::not_opened},
    {"cannot count number of pages: ", false, true, MessageKind::not_opened},
    {"cannot render page: ", false, true, MessageKind::page_skipped},
    {"cannot convert page: ", false, false, MessageKind::page_skipped},
    {"cannot save picture: ", false, false, MessageKind::page_skipped},
    {"open failed ", true, false, MessageKind::list_file},
    {"write failed ", true, false, MessageKind::list_file},
    {"page count cut from ", false, false, MessageKind::count_cut},
    {"cannot export document: ", false, false, MessageKind::run_ends},
};

const ToolMessage *tool_message(const std::string &line)
{
    for (const ToolMessage &m : tool_messages) {
        // A line shorter than the prefix compares only its own length against it, so it never
        // matches.
        if (m.whole ? line == m.text : line.compare(0, strlen(m.text), m.text) == 0)
            return &m;
    }
    return nullptr;
}

// MuPDF decodes JPEG data with libjpeg and leaves libjpeg's warnings to its
// default handler, which prints them as they are (jerror.h, JWRN_*).
bool libjpeg_warning(const std::string &line)
{
    // Each entry is matched as a prefix, so a warning with trailing detail still counts.
    static const char *const prefixes[] = {"Corrupt JPEG data: ",
                                           "Premature end of JPEG file",
                                           "Invalid SOS parameters for sequential JPEG",
                                           "Inconsistent progression sequence",
                                           "Unknown Adobe color transform code",
                                           "Warning: unknown JFIF revision number",
                                           "Application transferred too many scanlines"};
    for (const char *p : prefixes) {
        if (line.compare(0, strlen(p), p) == 0)
            return true;
    }
    return false;
}

bool mupdf_line(const std::string &line)
{
    // These lines are accepted by prefix alone, with no check on what follows them.
    return line.compare(0, 7, "error: ") == 0 || line.compare(0, 9, "warning: ") == 0 ||
           line.compare(0, 12, "... repeated") == 0;
}

} // namespace

std::optional<MessageKind> message_kind(const std::string &line)
{
    if (const ToolMessage *m = tool_message(line))
        return m->kind;
    return std::nullopt;
}

RunOutcome run_outcome(const std::string &err)
{
    RunOutcome o;
    // Setup failures are counted rather than flagged, because a single one does not stop the
    // document from being opened.
    int setup_failures = 0;
    for (const std::string &line : lines(err)) {
        const std::optional<MessageKind> kind = message_kind(line);
        if (!kind)
            continue;
        switch (*kind) {
        case MessageKind::setup_failed:
            setup_failures++;
            break;
        case MessageKind::not_opened:
            o.not_opened = true;
            break;
        case MessageKind::page_skipped:
            o.pages_skipped++;
            break;
        case MessageKind::list_file:
            o.list_failures++;
            break;
        case MessageKind::run_ends:
            o.ends++;
            break;
        case MessageKind::count_cut: {
            // "page count cut from CLAIMED to TRIED: ..."
            const size_t to = line.find(" to ");
            // For "page count cut from 12 to 5: ...", atoi starts just past " to ", reads 5 and
            // stops at the colon. Without " to " the value is 0, and a later cut line overwrites
            // an earlier one.
            o.count_cut_to = to == std::string::npos ? 0 : std::atoi(line.c_str() + to + 4);
            break;
        }
        }
    }
    // Once from init, once more when opening the document tried again.
    if (setup_failures >= 2)
        o.not_opened = true;
    return o;
}

std::vector<std::string> tool_lines(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines(err)) {
        if (tool_message(line))
            out.push_back(line);
    }
    return out;
}

std::vector<std::string> message_problems(const std::string &err)
{
    std::vector<std::string> problems;
    // An empty stream has no last line, so it is not flagged.
    if (!err.empty() && err.back() != '\n')
        problems.push_back("the last line has no line feed");
    const std::vector<std::string> ls = lines(err);
    for (size_t k = 0; k < ls.size(); k++) {
        const std::string &line = ls[k];
        if (const ToolMessage *m = tool_message(line)) {
            if (m->mupdf_reason) {
                // The reason is everything after the prefix. For "cannot open document: X", the
                // line just before must be exactly "error: X".
                const std::string reason = line.substr(strlen(m->text));
                // A reason line at the very start has no preceding MuPDF error line, so it is
                // always flagged.
                if (k == 0 || ls[k - 1] != "error: " + reason)
                    problems.push_back("not after MuPDF's error line: " + line);
            }
        } else if (!mupdf_line(line) && !libjpeg_warning(line)) {
            problems.push_back("foreign line: " + line);
        }
    }
    return problems;
}

} // namespace testsupport
