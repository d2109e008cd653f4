// Where the executable finds its shared libraries: lib/ beside itself first,
// then the system's directories, and never the current directory; and the
// bundle that scripts/bundle.sh makes, which runs on its own libraries.
#include "support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

extern char **environ;

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string soname = "libfreeimage.so.3";

// LD_LIBRARY_PATH would be searched before lib/: run without it.
RunResult run_clean(std::vector<std::string> argv, const std::string &cwd = "")
{
    argv.insert(argv.begin(), {"/usr/bin/env", "-u", "LD_LIBRARY_PATH"});
    return run_command(argv, cwd);
}

// The file that ldd resolves each library of exe's closure to, by soname.
std::map<std::string, std::string> ldd_paths(const std::string &exe)
{
    std::map<std::string, std::string> paths;
    const RunResult r = run_clean({"/usr/bin/ldd", exe});
    for (const std::string &line : lines(r.out)) {
        // "\tlibfreeimage.so.3 => /lib/x86_64-linux-gnu/libfreeimage.so.3 (0x...)"
        std::istringstream words(line);
        std::string name, arrow, path;
        if (words >> name >> arrow >> path && arrow == "=>")
            paths[name] = path;
    }
    return paths;
}

// The file that ldd resolves the library to for the built tool.
std::string system_library()
{
    const auto paths = ldd_paths(tool_path());
    const auto it = paths.find(soname);
    return it == paths.end() ? "" : it->second;
}

// The libraries that the loader initialised in the runs that wrote their
// LD_DEBUG=libs output into dir, as file name -> path. The loader writes
// ld.PID: "  PID:\tcalling init: /path/libfreeimage.so.3".
std::map<std::string, std::string> initialised_libraries(const std::string &dir)
{
    std::map<std::string, std::string> libs;
    const std::string mark = "calling init: ";
    for (const std::string &name : list_dir(dir)) {
        if (name.rfind("ld.", 0) != 0)
            continue;
        for (const std::string &line : lines(read_file(dir + "/" + name))) {
            const size_t at = line.find(mark);
            if (at == std::string::npos)
                continue;
            std::string path = line.substr(at + mark.size());
            if (!path.empty() && path.back() == '\n')
                path.pop_back();
            libs[fs::path(path).filename()] = path;
        }
    }
    return libs;
}

// Exports a one-page document with exe, run in cwd, and returns the path of
// the library as the loader initialised it in that run.
std::string library_loaded_by_export(const std::string &exe, const std::string &cwd)
{
    TempDir dir;
    const std::string doc = dir / "a.pdf";
    write_pdf(doc, {PageSpec{}});
    const std::string out = dir / "out";
    fs::create_directory(out);
    const RunResult r = run_clean(
        {"/usr/bin/env", "LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + (dir / "ld"), exe, doc, out}, cwd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listed_pages(out), std::vector<int>{0});
    EXPECT_EQ(list_file_problems(out, std::vector<PageSize>{page_pixels(612, 792)}),
              std::vector<std::string>{});

    const auto libs = initialised_libraries(dir.path());
    const auto it = libs.find(soname);
    return it == libs.end() ? "" : it->second;
}

// A run in a private mount namespace: why none could be made (the test is
// then skipped), or the step that failed in it, or what the command did.
struct NamespaceRun {
    std::string refused;
    std::string failed;
    RunResult result;
};

// Runs argv with exactly the environment env, in a private mount namespace
// where /dev/null is bound over each file of hide; its output goes through
// files in scratch. The binds are made with mount(2), not mount(8): that one
// loads libpcre2-8 (through libselinux), which may be among the hidden.
NamespaceRun run_hiding(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                        const std::vector<std::string> &hide, const std::string &scratch)
{
    NamespaceRun run;
    std::vector<char *> cargv, cenv;
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string &e : env)
        cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);
    const std::string out_path = scratch + "/stdout", err_path = scratch + "/stderr";
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int report[2];
    if (in < 0 || out < 0 || err < 0 || pipe2(report, O_CLOEXEC) != 0) {
        run.failed = std::string("cannot set up the run: ") + strerror(errno);
        return run;
    }

    // The child reports a failed step on the pipe as {step, errno}: -2 unshare,
    // -1 making / private, i the bind over hide[i], hide.size() the exec.
    const int exec_step = int(hide.size());
    const pid_t pid = fork();
    if (pid == 0) {
        auto fail = [&](int step) {
            const int msg[2] = {step, errno};
            if (write(report[1], msg, sizeof msg) < 0) {}
            _exit(127);
        };
        if (unshare(CLONE_NEWNS) != 0)
            fail(-2);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail(-1);
        for (size_t i = 0; i < hide.size(); ++i)
            if (mount("/dev/null", hide[i].c_str(), nullptr, MS_BIND, nullptr) != 0)
                fail(int(i));
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            fail(exec_step);
        execve(cargv[0], cargv.data(), cenv.data());
        fail(exec_step);
    }
    close(report[1]);
    int msg[2] = {0, 0};
    const ssize_t got = pid < 0 ? 0 : read(report[0], msg, sizeof msg);
    close(report[0]);
    int ws = 0;
    if (pid > 0)
        waitpid(pid, &ws, 0);
    close(in);
    close(out);
    close(err);
    if (pid < 0)
        run.failed = std::string("fork: ") + strerror(errno);
    else if (got == sizeof msg && msg[0] < 0)
        run.refused = std::string(msg[0] == -2 ? "unshare(CLONE_NEWNS)" : "making / private") +
                      ": " + strerror(msg[1]);
    else if (got == sizeof msg && msg[0] < exec_step)
        run.failed = "binding /dev/null over " + hide[size_t(msg[0])] + ": " + strerror(msg[1]);
    else if (got == sizeof msg)
        run.failed = "exec " + argv[0] + ": " + strerror(msg[1]);
    run.result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    run.result.out = read_file(out_path);
    run.result.err = read_file(err_path);
    return run;
}

// The NEEDED entries of exe: "... (NEEDED)  Shared library: [libz.so.1]".
std::set<std::string> needed_entries(const std::string &exe)
{
    std::set<std::string> needed;
    for (const std::string &line : lines(run_clean({"/usr/bin/readelf", "-d", exe}).out)) {
        const size_t open = line.find('['), close = line.find(']');
        if (line.find("(NEEDED)") != std::string::npos && open < close)
            needed.insert(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

} // namespace

// The bundle that scripts/bundle.sh makes, run where the system's copy of
// every library in its lib/ reads as an empty file: each must come from lib/,
// those that only another library needs (ICU for QtCore) as well as the
// executable's own NEEDED entries.
TEST(InstallTest, BundleRunsOnTheLibrariesInItsLib)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "no private mount namespace to hide the system's libraries in: not root";
    TempDir dir;
    const std::string prefix = dir / "pfx";
    const RunResult bundled =
        run_clean({"/usr/bin/env", "CMAKE=" PDF2JPG_CMAKE, PDF2JPG_SOURCE_DIR "/scripts/bundle.sh",
                   PDF2JPG_BINARY_DIR, prefix});
    ASSERT_EQ(bundled.status, 0) << bundled.err;
    const std::string exe = prefix + "/bin/pdf2jpg", lib = prefix + "/bin/lib";

    // The closure less glibc's libraries, each hidden where the system has it.
    const auto system = ldd_paths(tool_path());
    const std::set<std::string> glibc = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2",
                                         "librt.so.1"};
    std::set<std::string> closure;
    for (const auto &[name, path] : system)
        if (!glibc.count(name))
            closure.insert(name);
    ASSERT_EQ(list_dir(lib), closure);
    std::vector<std::string> hide;
    for (const std::string &name : closure)
        hide.push_back(fs::canonical(system.at(name)));

    const std::string doc = dir / "a.pdf";
    write_pdf(doc, {PageSpec{}, PageSpec{300, 200, ""}});
    const std::string out = dir / "out";
    fs::create_directory(out);
    std::vector<std::string> env = {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + (dir / "ld")};
    for (char **e = environ; *e; ++e)
        if (std::string(*e).rfind("LD_", 0) != 0)
            env.push_back(*e);
    const NamespaceRun run = run_hiding({exe, doc, out}, env, hide, dir.path());
    if (!run.refused.empty())
        GTEST_SKIP() << "no private mount namespace to hide the system's libraries in: "
                     << run.refused;
    ASSERT_EQ(run.failed, "");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(read_file(out + "/filename.txt"), out + "/pdf00.jpg\n" + out + "/pdf01.jpg\n");
    EXPECT_EQ(list_file_problems(
                  out, std::vector<PageSize>{page_pixels(612, 792), page_pixels(300, 200)}),
              std::vector<std::string>{});

    const auto loaded = initialised_libraries(dir.path());
    const std::set<std::string> needed = needed_entries(exe);
    std::vector<std::string> transitive;
    for (const std::string &name : closure) {
        const auto it = loaded.find(name);
        if (it == loaded.end())
            continue;
        EXPECT_EQ(it->second, lib + "/" + name);
        if (!needed.count(name) && it->second == lib + "/" + name)
            transitive.push_back(name);
    }
    EXPECT_FALSE(transitive.empty());
    std::string icu;
    for (const std::string &name : closure)
        if (name.rfind("libicuuc.so.", 0) == 0)
            icu = name;
    ASSERT_FALSE(icu.empty()) << "no libicuuc in the closure";
    EXPECT_EQ(needed.count(icu), 0u);
    ASSERT_TRUE(loaded.count(icu)) << "the loader initialised no " << icu;
    const auto it = loaded.find(icu);
    EXPECT_EQ(it->second, lib + "/" + icu);
    std::cout << "[   info   ] " << icu << " loaded from " << it->second << "; "
              << transitive.size() << " of the " << closure.size()
              << " bundled libraries loaded from lib/ are in no NEEDED entry\n";
}

TEST(InstallTest, LibraryInLibBesideTheExecutableComesFirst)
{
    const std::string system = system_library();
    ASSERT_FALSE(system.empty()) << "ldd lists no " << soname << " for " << tool_path();
    ASSERT_EQ(system.rfind("/", 0), 0u) << system;

    struct Row {
        const char *what;
        bool copy_tool;     // a copy of the tool in bin/, or the built tool itself
        const char *lib_in; // where the copy of the library goes, below the temp dir
        const char *cwd;    // where the tool runs, below the temp dir
        bool expect_copy;   // the copy is the one loaded, else the system's
    };
    const Row rows[] = {
        {"lib/ beside the executable", true, "bin/lib", "", true},
        {"the current directory", false, "work", "work", false},
        {"lib/ beside the current directory", false, "work/lib", "work", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        std::string exe = tool_path();
        if (row.copy_tool) {
            fs::create_directory(dir / "bin");
            exe = dir / "bin/pdf2jpg";
            fs::copy_file(tool_path(), exe);
            fs::permissions(exe, fs::status(tool_path()).permissions());
        }
        fs::create_directories(dir / row.lib_in);
        const std::string copy = dir / (std::string(row.lib_in) + "/" + soname);
        fs::copy_file(fs::canonical(system), copy);
        EXPECT_EQ(library_loaded_by_export(exe, dir / row.cwd), row.expect_copy ? copy : system);
    }
}
