// Mutation campaign: writes broken variants of small documents from a fixed
// seed, runs the built executable on each in a fresh output directory under a
// time limit, and checks how every run ends.
//
//   pdf2jpg_mutate [--count N] [--seed S] [--timeout SECONDS] [--jobs J]
//                  [--work DIR] [SAMPLE...]
//
// Prints the figures and exits 1 when a run crashed, a sanitizer reported, a
// message was out of form or the list file was wrong; time-outs are counted
// and their inputs kept, but do not fail the campaign.
#include "mupdf_attempt.h"
#include "pdf_parser.h"
#include "support.h"

#include <mupdf/fitz.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    std::string name; // with the extension that picks MuPDF's handler
    std::string bytes;
};

// ---- fixtures --------------------------------------------------------------

// A 72 x 72 pt page drawing an uncompressed 8 x 8 image, a hex-coded one
// and a line of text.
std::string images_pdf()
{
    std::string raw;
    for (int i = 0; i < 8 * 8; i++) {
        raw += char(i * 4);
        raw += char(255 - i * 4);
        raw += char((i * 37) & 255);
    }
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    hex += ">";
    const std::string content = "q 36 0 0 36 0 0 cm /Im1 Do Q q 36 0 0 36 36 36 cm /Im2 Do Q\n"
                                "BT /F1 9 Tf 2 40 Td (Hello) Tj ET";
    return one_page("/MediaBox [0 0 72 72] /Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> "
                    "/Font << /F1 7 0 R >> >>",
                    content,
                    {image_8x8("", raw), image_8x8("/ASCIIHexDecode", hex),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::vector<Fixture> own_fixtures()
{
    TempDir d;
    std::vector<PageSpec> pages;
    for (int i = 0; i < 3; i++)
        pages.push_back(
            {72, 72,
             corner_squares(72, 72) + "BT /F1 12 Tf 10 30 Td (p" + std::to_string(i) + ") Tj ET"});
    write_pdf(d / "pages.pdf", pages);
    const std::vector<unsigned char> png = png_bytes(16, 16);
    const std::string png_s(png.begin(), png.end());
    write_zip(d / "comic.cbz", {{"1.png", png_s}, {"2.png", png_s}});
    write_epub(d / "book.epub",
               {{"c1.xhtml", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                             "<head><style>@page { size: 72pt 72pt; margin: 4pt }</style></head>"
                             "<body><p>One <b>two</b></p></body></html>"}});
    return {
        {"pages.pdf", read_file(d / "pages.pdf")},
        {"images.pdf", images_pdf()},
        {"holes.pdf", pdf_with_missing_pages(3, {1})},
        {"comic.cbz", read_file(d / "comic.cbz")},
        {"picture.png", png_s},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"72\" height=\"72\">"
                        "<rect x=\"4\" y=\"4\" width=\"30\" height=\"20\" fill=\"#ff0000\"/>"
                        "<circle cx=\"50\" cy=\"50\" r=\"12\" stroke=\"blue\" fill=\"none\"/>"
                        "<path d=\"M 10 60 L 30 40 Q 40 70 60 10 Z\"/></svg>"},
        {"book.epub", read_file(d / "book.epub")},
    };
}

// ---- mutators --------------------------------------------------------------

void flip_bytes(std::string &s, Rng &rng)
{
    if (s.empty())
        return;
    const size_t n = 1 + rng.below(8);
    for (size_t k = 0; k < n; k++) {
        const size_t at = rng.below(s.size());
        if (rng.below(2))
            s[at] = char(s[at] ^ (1 << rng.below(8)));
        else
            s[at] = char(rng.below(256));
    }
}

void truncate(std::string &s, Rng &rng)
{
    s.resize(rng.below(s.size() + 1));
}

size_t range_length(const std::string &s, Rng &rng)
{
    return 1 + rng.below(std::min<size_t>(s.size() / 4 + 1, 256));
}

void duplicate_range(std::string &s, Rng &rng)
{
    if (s.empty())
        return;
    const size_t from = rng.below(s.size());
    const std::string piece = s.substr(from, range_length(s, rng));
    s.insert(rng.below(s.size() + 1), piece);
}

void delete_range(std::string &s, Rng &rng)
{
    if (s.empty())
        return;
    const size_t from = rng.below(s.size());
    s.erase(from, range_length(s, rng));
}

// Replaces one number of the text (object numbers, lengths, offsets, counts,
// coordinates) with a value near it or at some edge; false when there is none.
bool change_number(std::string &s, Rng &rng)
{
    std::vector<std::pair<size_t, size_t>> numbers; // offset, length
    for (size_t i = 0; i < s.size();) {
        if (isdigit(static_cast<unsigned char>(s[i]))) {
            size_t j = i;
            while (j < s.size() && (isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                j++;
            if (i > 0 && s[i - 1] == '-')
                numbers.emplace_back(i - 1, j - i + 1);
            else
                numbers.emplace_back(i, j - i);
            i = j;
        } else {
            i++;
        }
    }
    if (numbers.empty())
        return false;
    const auto [at, len] = numbers[rng.below(numbers.size())];
    const long long n = std::atoll(s.substr(at, len).c_str());
    const std::string edges[] = {"0",
                                 "-1",
                                 "1",
                                 "2",
                                 "-0",
                                 "0.0001",
                                 "255",
                                 "256",
                                 "65535",
                                 "65536",
                                 "2147483647",
                                 "2147483648",
                                 "-2147483648",
                                 "4294967295",
                                 "4294967296",
                                 "9223372036854775807",
                                 "99999999999999999999",
                                 "1e38",
                                 "-3.5",
                                 ".",
                                 "1..2"};
    std::string value;
    switch (rng.below(4)) {
    case 0:
        value = std::to_string(n + 1);
        break;
    case 1:
        value = std::to_string(n - 1);
        break;
    case 2:
        value = std::to_string(n * 10);
        break;
    default:
        value = edges[rng.below(sizeof edges / sizeof edges[0])];
        break;
    }
    s.replace(at, len, value);
    return true;
}

// One to three mutations; the names of those made go to `what`.
std::string mutate(const std::string &bytes, Rng &rng, std::string &what)
{
    std::string s = bytes;
    const size_t n = 1 + rng.below(3);
    for (size_t k = 0; k < n; k++) {
        if (!what.empty())
            what += "+";
        switch (rng.below(6)) {
        case 0:
            flip_bytes(s, rng);
            what += "flip";
            break;
        case 1:
            truncate(s, rng);
            what += "truncate";
            break;
        case 2:
            duplicate_range(s, rng);
            what += "duplicate";
            break;
        case 3:
            delete_range(s, rng);
            what += "delete";
            break;
        default:
            if (change_number(s, rng)) {
                what += "number";
            } else {
                flip_bytes(s, rng);
                what += "flip";
            }
            break;
        }
    }
    return s;
}

// ---- page sizes ------------------------------------------------------------

// What MuPDF gives for a document: the page count (-1 when it cannot be opened
// or counted) and each page's picture size (nullopt when the page does not
// load), bounded as the tool renders it.
struct Probe {
    bool ok = false; // the probe itself ran to its end
    int count = -1;
    std::vector<std::optional<PageSize>> pages;
};

// Opens path in ctx and counts its pages into *count; false on failure.
bool open_and_count(fz_context *ctx, const char *path, fz_document **doc, int *count)
{
    return attempt(ctx, [&] {
        fz_register_document_handlers(ctx);
        *doc = fz_open_document(ctx, path);
        *count = fz_count_pages(ctx, *doc);
    });
}

// The pixel box of page i as the tool renders it; false when it does not load.
bool page_box(fz_context *ctx, fz_document *doc, int i, fz_irect *box)
{
    const float zoom = page_zoom(export_resolution);
    fz_page *page = nullptr;
    fz_var(page);
    const bool ok = attempt(ctx, [&] {
        page = fz_load_page(ctx, doc, i);
        *box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), fz_scale(zoom, zoom)));
    });
    fz_drop_page(ctx, page);
    return ok;
}

// Runs in a child process, so that a document MuPDF cannot cope with takes
// only the child down.
Probe probe(const std::string &doc, int timeout)
{
    int fds[2];
    Probe p;
    if (pipe(fds) != 0)
        return p;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(unsigned(timeout));
        std::string out;
        fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_set_error_callback(ctx, nullptr, nullptr);
        fz_set_warning_callback(ctx, nullptr, nullptr);
        fz_document *d = nullptr;
        int count = -1;
        if (!open_and_count(ctx, doc.c_str(), &d, &count))
            count = -1;
        out += std::to_string(count) + "\n";
        for (int i = 0; i < count && i < 100000; i++) {
            fz_irect box;
            if (page_box(ctx, d, i, &box))
                out +=
                    std::to_string(box.x1 - box.x0) + " " + std::to_string(box.y1 - box.y0) + "\n";
            else
                out += "-\n";
        }
        out += "end\n";
        for (size_t off = 0; off < out.size();) {
            const ssize_t w = write(fds[1], out.data() + off, out.size() - off);
            if (w <= 0)
                break;
            off += size_t(w);
        }
        _exit(0); // no clean-up: the parent's sanitizer state is not this child's
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    int ws = 0;
    if (pid > 0)
        waitpid(pid, &ws, 0);
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line))
        return p;
    p.count = std::atoi(line.c_str());
    while (std::getline(in, line)) {
        if (line == "end") {
            p.ok = true;
            break;
        }
        if (line == "-") {
            p.pages.emplace_back();
        } else {
            PageSize s;
            std::istringstream(line) >> s.width >> s.height;
            p.pages.emplace_back(s);
        }
    }
    return p;
}

// ---- checks ----------------------------------------------------------------

struct Tally {
    int tried = 0, crashes = 0, sanitizer = 0, timeouts = 0, invariant = 0, messages = 0, leaks = 0,
        probe_failed = 0;
    int not_opened = 0, some_pages_failed = 0, all_listed = 0; // runs in order, by outcome
};

// The status of a sanitizer report, from the options in tests/CMakeLists.txt.
const int sanitizer_status = PDF2JPG_SANITIZER_STATUS;

bool has(const std::string &s, const char *what)
{
    return s.find(what) != std::string::npos;
}

// With allocator_may_return_null, ASan notes each allocation that it refuses;
// the tool's own stream has no such line.
std::string without_allocation_notes(const std::string &err)
{
    std::string kept;
    for (const std::string &line : lines(err)) {
        if (!(line.compare(0, 2, "==") == 0 &&
              has(line, "WARNING: AddressSanitizer failed to allocate")))
            kept += line + "\n";
    }
    if (!err.empty() && err.back() != '\n' && !kept.empty())
        kept.pop_back(); // keep a missing last line feed missing
    return kept;
}

// What one run gave. A problem keeps the input; a note only goes with it.
struct Findings {
    std::vector<std::string> problems; // empty: the run was in order
    std::vector<std::string> notes;
    bool timed_out = false;
};

Findings check_run(const std::string &doc, const std::string &out, const RunResult &r, int timeout,
                   Tally &t)
{
    Findings f;
    std::vector<std::string> &problems = f.problems;
    f.timed_out = r.status == 124 || r.status == 128 + SIGKILL;
    if (f.timed_out) {
        t.timeouts++;
        problems.push_back("time-out");
        return f;
    }
    const bool leak = has(r.err, "ERROR: LeakSanitizer");
    const bool report = leak || has(r.err, "ERROR: AddressSanitizer") ||
                        has(r.err, "ERROR: UndefinedBehaviorSanitizer") ||
                        has(r.err, "runtime error:") || r.status == sanitizer_status;
    if (report) {
        t.sanitizer++;
        t.leaks += leak;
        problems.push_back(leak ? "leak" : "sanitizer report");
        return f;
    }
    const RunOutcome o = run_outcome(r.err);
    const bool ended_early = r.status == 1 && o.ends == 1;
    if (r.status != 0 && !ended_early) {
        t.crashes++;
        problems.push_back("exit status " + std::to_string(r.status));
        return f;
    }
    std::vector<std::string> form = message_problems(without_allocation_notes(r.err));
    if (!r.out.empty())
        form.push_back("standard output is not empty");
    if (!form.empty()) {
        t.messages++;
        problems.insert(problems.end(), form.begin(), form.end());
    }

    // The list file against the document's pages.
    const Probe p = probe(doc, timeout);
    if (!p.ok) {
        t.probe_failed++;
        f.notes.push_back("the page probe did not finish; list checked without sizes");
    }
    std::vector<std::string> list;
    if (o.not_opened)
        t.not_opened++;
    else if (o.pages_skipped > 0)
        t.some_pages_failed++;
    else
        t.all_listed++;
    if (ended_early) {
        list = {};
    } else if (o.not_opened) {
        if (read_file(list_file_path(out)) != "" || list_dir(out).size() != 1)
            list.push_back("a document not opened left more than an empty list");
    } else if (p.ok) {
        list = list_file_problems(out, [&](int i) -> std::optional<PageSize> {
            if (i < 0 || size_t(i) >= p.pages.size())
                return std::nullopt;
            return p.pages[size_t(i)];
        });
        // Every page is either listed or reported, up to a cut count.
        const int accounted = int(listed_pages(out).size()) + o.pages_skipped;
        const int tried = o.count_cut_to >= 0 ? o.count_cut_to : p.count;
        if (p.count >= 0 && o.count_cut_to >= p.count)
            list.push_back("a count of " + std::to_string(p.count) + " cut to " +
                           std::to_string(o.count_cut_to));
        if (p.count >= 0 && accounted != tried)
            list.push_back(std::to_string(tried) + " pages, " + std::to_string(accounted) +
                           " listed or reported");
    } else {
        list = list_file_problems(out);
    }
    if (!list.empty()) {
        t.invariant++;
        problems.insert(problems.end(), list.begin(), list.end());
    }
    return f;
}

void set_default_env(const char *name, const char *value)
{
    if (!getenv(name))
        setenv(name, value, 0);
}

[[noreturn]] void usage()
{
    fprintf(stderr, "usage: pdf2jpg_mutate [--count N] [--seed S] [--timeout SECONDS] "
                    "[--jobs J] [--work DIR] [SAMPLE...]\n");
    exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    int count = 300;
    uint64_t seed = 20240601;
    int timeout = 20;
    int jobs = 2;
    std::string work;
    const std::string tool = tool_path();
    std::vector<std::string> samples;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--count")
            count = std::atoi(value().c_str());
        else if (a == "--seed")
            seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--timeout")
            timeout = std::atoi(value().c_str());
        else if (a == "--jobs")
            jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--work")
            work = value();
        else if (a.rfind("--", 0) == 0)
            usage();
        else
            samples.push_back(a);
    }

    // The suite's sanitizer options: any report ends the run with
    // sanitizer_status. Besides, huge allocations fail as they would with the
    // system's allocator instead of being reported, and no single one may pass
    // 1 GiB, so that a page grown a thousandfold fails quickly instead of
    // filling the machine.
    set_default_env("ASAN_OPTIONS", PDF2JPG_ASAN_OPTIONS
                    ":allocator_may_return_null=1:max_allocation_size_mb=1024");
    set_default_env("UBSAN_OPTIONS", PDF2JPG_UBSAN_OPTIONS);
    set_default_env("LSAN_OPTIONS", PDF2JPG_LSAN_OPTIONS);

    std::vector<Fixture> fixtures = own_fixtures();
    for (const std::string &path : samples) {
        if (!exists(path)) {
            fprintf(stderr, "no such sample: %s\n", path.c_str());
            return 2;
        }
        fixtures.push_back({fs::path(path).filename().string(), read_file(path)});
    }

    if (work.empty())
        work = (fs::temp_directory_path() / "pdf2jpg-mutants").string();
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work + "/kept");

    printf("seed %" PRIu64 ", %d inputs, %d s limit, %d at a time, %zu fixtures, tool %s\n", seed,
           count, timeout, jobs, fixtures.size(), tool.c_str());
    fflush(stdout);

    Tally t;
    const auto start = std::chrono::steady_clock::now();
    for (int base = 0; base < count; base += jobs) {
        struct Case {
            std::string doc, out, what;
        };
        std::vector<Case> cases;
        std::vector<std::vector<std::string>> commands;
        for (int k = base; k < std::min(count, base + jobs); k++) {
            Rng rng{seed ^ (uint64_t(k) * 0x2545f4914f6cdd1dull)};
            const Fixture &f = fixtures[rng.below(fixtures.size())];
            Case c;
            c.what = f.name + ":";
            std::string how;
            const std::string bytes = mutate(f.bytes, rng, how);
            c.what += how;
            char prefix[32];
            snprintf(prefix, sizeof prefix, "%05d-", k);
            c.doc = work + "/" + prefix + f.name;
            c.out = work + "/" + prefix + "out";
            write_file(c.doc, bytes);
            fs::create_directories(c.out);
            commands.push_back(
                {"/usr/bin/timeout", "-k", "5", std::to_string(timeout), tool, c.doc, c.out});
            cases.push_back(c);
        }
        const std::vector<RunResult> results = run_commands_together(commands);
        for (const RunResult &r : results) {
            if (r.status == 126 || r.status == 127) { // from timeout: the tool did not start
                fprintf(stderr, "cannot run %s: %s", tool.c_str(), r.err.c_str());
                return 2;
            }
        }
        for (size_t k = 0; k < cases.size(); k++) {
            const Case &c = cases[k];
            t.tried++;
            const Findings f = check_run(c.doc, c.out, results[k], timeout, t);
            if (!f.problems.empty()) {
                const std::string kept = work + "/kept/" + fs::path(c.doc).filename().string();
                fs::copy_file(c.doc, kept, fs::copy_options::overwrite_existing, ec);
                write_file(kept + ".stderr", results[k].err);
                printf("%s  %s  [exit %d]\n", kept.c_str(), c.what.c_str(), results[k].status);
                for (const std::string &p : f.problems)
                    printf("    %s\n", p.c_str());
                for (const std::string &n : f.notes)
                    printf("    (%s)\n", n.c_str());
                if (f.timed_out) {
                    const std::vector<std::string> ls = lines(results[k].err);
                    printf("    %zu lines on stderr, last: %s\n", ls.size(),
                           ls.empty() ? "" : ls.back().substr(0, 120).c_str());
                }
                fflush(stdout);
            }
            fs::remove_all(c.out, ec);
            fs::remove(c.doc, ec);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    printf("inputs tried:        %d\n", t.tried);
    printf("crashes:             %d\n", t.crashes);
    printf("sanitizer reports:   %d (leaks %d)\n", t.sanitizer, t.leaks);
    printf("time-outs:           %d\n", t.timeouts);
    printf("invariant failures:  %d\n", t.invariant);
    printf("message failures:    %d\n", t.messages);
    printf("probe failures:      %d\n", t.probe_failed);
    printf("runs in order:       %d not opened, %d with failed pages, %d with every page listed\n",
           t.not_opened, t.some_pages_failed, t.all_listed);
    printf("seconds:             %.1f\n", seconds);
    return t.crashes + t.sanitizer + t.invariant + t.messages > 0 ? 1 : 0;
}
