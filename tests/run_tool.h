// Running the built executable, or any command, and collecting what it printed.
#ifndef TESTS_RUN_TOOL_H
#define TESTS_RUN_TOOL_H

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the built executable with exactly these arguments, in cwd when given.
RunResult run_tool(const std::vector<std::string> &args, const std::string &cwd = "");
RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd = "");
std::string tool_path();

// Starts every command at once, then waits for all of them.
std::vector<RunResult> run_commands_together(const std::vector<std::vector<std::string>> &argvs);

} // namespace testsupport

#endif
