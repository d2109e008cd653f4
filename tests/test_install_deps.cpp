// scripts/install-deps.sh run for real, with stubs for id, dpkg-query, apt-get
// and sudo on a PATH that reaches nothing else but the few real tools the
// script uses.
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Two of the script's packages, in the script's order: the first unknown to
// dpkg, the second removed with its configuration kept.
const std::vector<std::string> some_missing = {"libmupdf-dev", "valgrind"};

void write_stub(const std::string &path, const std::string &body)
{
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// A directory of stubs beside one of links to the real bash, grep and env.
// apt-get writes a line a run to apt.log: who ran it (sudo or direct), its
// operands, -y when given, and DEBIAN_FRONTEND as it saw it. sudo writes its
// arguments to sudo.log and, like the real one, runs the command in a clean
// environment.
class Sandbox {
public:
    Sandbox(int uid, const std::vector<std::string> &missing, bool with_sudo)
    {
        fs::create_directory(dir / "stubs");
        fs::create_directory(dir / "tools");
        for (const char *tool : {"bash", "grep", "env"}) {
            std::string real;
            for (const char *bin : {"/usr/bin/", "/bin/"})
                if (real.empty() && exists(bin + std::string(tool)))
                    real = bin + std::string(tool);
            if (real.empty())
                throw std::runtime_error(std::string("no ") + tool + " in /usr/bin or /bin");
            fs::create_symlink(real, dir / ("tools/" + std::string(tool)));
        }
        path = (dir / "stubs") + ":" + (dir / "tools");

        write_stub(dir / "stubs/id", "[ \"$1\" = -u ] || exit 2\necho " + std::to_string(uid) + "\n");

        std::string cases;
        if (missing.size() > 0)
            cases += missing[0] + ") echo \"dpkg-query: no packages found matching $p\" >&2; exit 1;;\n";
        for (size_t i = 1; i < missing.size(); i++)
            cases += missing[i] + ") printf 'deinstall ok config-files';;\n";
        write_stub(dir / "stubs/dpkg-query",
                   "for p; do :; done\n"
                   "case $p in\n" + cases + "*) printf 'install ok installed';;\nesac\n");

        write_stub(dir / "stubs/apt-get",
                   "line=${SUDO_USER:+sudo}\n"
                   "line=${line:-direct}\n"
                   "yes=\n"
                   "for a; do\n"
                   "  case $a in -y|--yes|--assume-yes) yes=' -y';; -*) ;; *) line=\"$line $a\";; esac\n"
                   "done\n"
                   "echo \"$line$yes frontend=${DEBIAN_FRONTEND-}\" >>" + (dir / "apt.log") + "\n");

        if (with_sudo)
            write_stub(dir / "stubs/sudo",
                       "echo \"$*\" >>" + (dir / "sudo.log") + "\n"
                       "exec /usr/bin/env -i PATH=\"$PATH\" SUDO_USER=tester \"$@\"\n");
    }

    // Runs argv in an environment that holds only PATH.
    RunResult run(std::vector<std::string> argv) const
    {
        argv.insert(argv.begin(), {"/usr/bin/env", "-i", "PATH=" + path});
        return run_command(argv);
    }

    std::vector<std::string> log(const std::string &name) const
    {
        return exists(dir / name) ? lines(read_file(dir / name)) : std::vector<std::string>{};
    }

    TempDir dir;
    std::string path;
};

std::string joined(const std::vector<std::string> &words)
{
    std::string s;
    for (const std::string &w : words)
        s += " " + w;
    return s;
}

} // namespace

TEST(InstallDepsTest, InstallsTheMissingPackagesAsRootOrThroughSudo)
{
    const std::string install = "install" + joined(some_missing) + " -y";
    struct Row {
        const char *name;
        int uid;
        bool with_sudo;
        std::vector<std::string> missing;
        int status;
        std::vector<std::string> apt_log;
        bool sudo_called;
    } rows[] = {
        {"not root, sudo on PATH", 1000, true, some_missing, 0,
         {"sudo update frontend=noninteractive", "sudo " + install + " frontend=noninteractive"},
         true},
        {"not root, no sudo", 1000, false, some_missing, 1, {}, false},
        {"root, sudo on PATH too", 0, true, some_missing, 0,
         {"direct update frontend=noninteractive", "direct " + install + " frontend=noninteractive"},
         false},
        {"nothing missing", 1000, true, {}, 0, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Sandbox box(row.uid, row.missing, row.with_sudo);
        const RunResult r = box.run({PDF2JPG_SOURCE_DIR "/scripts/install-deps.sh"});
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.log("apt.log"), row.apt_log);
        EXPECT_EQ(!box.log("sudo.log").empty(), row.sudo_called);
        if (row.status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            for (const std::string &p : row.missing)
                EXPECT_NE(r.err.find(p), std::string::npos) << r.err;
        }
    }
}

// The command printed for the user to paste, the one line indented by two
// spaces, installs exactly the missing packages when root runs it.
TEST(InstallDepsTest, WithoutSudoPrintsACommandThatInstallsTheMissingPackages)
{
    Sandbox user(1000, some_missing, false);
    const RunResult r = user.run({PDF2JPG_SOURCE_DIR "/scripts/install-deps.sh"});
    ASSERT_EQ(r.status, 1) << r.err;
    std::vector<std::string> commands;
    for (const std::string &line : lines(r.err))
        if (line.rfind("  ", 0) == 0)
            commands.push_back(line);
    ASSERT_EQ(commands.size(), 1u) << r.err;

    Sandbox root(0, some_missing, false);
    const RunResult pasted = root.run({"/bin/sh", "-c", commands[0]});
    EXPECT_EQ(pasted.status, 0) << pasted.err;
    EXPECT_EQ(root.log("apt.log"),
              (std::vector<std::string>{"direct update frontend=",
                                        "direct install" + joined(some_missing) + " frontend="}));
}
