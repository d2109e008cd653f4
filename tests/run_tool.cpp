/*
 * Runs a command as a child process with posix_spawn, with stdin from /dev/null and stdout and
 * stderr going into anonymous temporary files, then waits and reads both files back into a
 * RunResult. start and finish come in pairs: finish reaps the child and closes its files. run_tool
 * puts the path from the PDF2JPG_EXE macro in front of the arguments.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace testsupport {

std::string tool_path()
{
    return PDF2JPG_EXE;
}

namespace {

std::string slurp_fd(int fd)
{
    std::string s;
    // The child's output went through a duplicate that shares this offset, so reading rewinds
    // first.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

} // namespace

namespace {

// A started command whose output goes to two temporary files.
struct Child {
    pid_t pid = -1;
    FILE *out = nullptr;
    FILE *err = nullptr;
};

Child start(const std::vector<std::string> &argv, const std::string &cwd)
{
    std::vector<char *> cargv;
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);

    Child c;
    // Files rather than pipes, so a child printing a lot never stalls while the parent waits on
    // another child.
    c.out = tmpfile();
    c.err = tmpfile();
    if (!c.out || !c.err)
        return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(c.out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(c.err), 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn takes argv[0] as a path without searching PATH; on failure status stays -1.
    if (posix_spawn(&c.pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

// Waits for the command and collects what it printed.
RunResult finish(Child &c)
{
    RunResult r;
    if (c.pid > 0) {
        int ws = 0;
        waitpid(c.pid, &ws, 0);
        // A child killed by signal 9 reports 137.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    if (c.out) {
        r.out = slurp_fd(fileno(c.out));
        fclose(c.out);
    }
    if (c.err) {
        r.err = slurp_fd(fileno(c.err));
        fclose(c.err);
    }
    return r;
}

} // namespace

RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd)
{
    Child c = start(argv, cwd);
    return finish(c);
}

RunResult run_tool(const std::vector<std::string> &args, const std::string &cwd)
{
    std::vector<std::string> argv = {tool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

std::vector<RunResult> run_commands_together(const std::vector<std::vector<std::string>> &argvs)
{
    std::vector<Child> children;
    for (const auto &argv : argvs)
        children.push_back(start(argv, ""));
    std::vector<RunResult> results;
    for (Child &c : children)
        results.push_back(finish(c));
    return results;
}

} // namespace testsupport
