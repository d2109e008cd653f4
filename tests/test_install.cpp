// Where the executable finds its shared libraries: lib/ beside itself first,
// then the system's directories, and never the current directory.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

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

} // namespace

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
