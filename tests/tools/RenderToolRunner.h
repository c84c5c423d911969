// Runs the built nimbel-render (or another of the tools) with a command line and collects
// what a user would see: the exit code, stdout and stderr. Also a scratch folder that
// cleans up after itself.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rendertest {

inline const std::filesystem::path kBundle = NIMBEL_BUNDLE_DIR;

// This process's environment as NAME=VALUE entries, without the variables named.
inline std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool dropped = false;
        for (const std::string& name : names) dropped = dropped || text.rfind(name + "=", 0) == 0;
        if (!dropped) entries.push_back(text);
    }
    return entries;
}

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbel-render-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A started tool; stdout and stderr go to files in the scratch folder, so large outputs
// cannot block it.
class RunningTool {
public:
#ifdef NIMBEL_RENDER_PATH
    RunningTool(const std::vector<std::string>& arguments, const ScratchFolder& scratch)
        : RunningTool(NIMBEL_RENDER_PATH, arguments, scratch, environmentWithout({})) {}
#endif
    RunningTool(const std::string& program, const std::vector<std::string>& arguments, const ScratchFolder& scratch,
                std::vector<std::string> environment)
        : outPath_(scratch / ".stdout"), errPath_(scratch / ".stderr") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        std::vector<std::string> command{program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);

        // The tool starts with SIGINT and SIGTERM unblocked and at their defaults, as from a
        // shell: a test runner may block or ignore them, and the child would inherit that.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, interruptions;
        sigemptyset(&none);
        sigemptyset(&interruptions);
        sigaddset(&interruptions, SIGINT);
        sigaddset(&interruptions, SIGTERM);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &interruptions);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> environmentPointers;
        for (std::string& entry : environment) environmentPointers.push_back(entry.data());
        environmentPointers.push_back(nullptr);

        const int spawned =
            posix_spawn(&child_, argv[0], &actions, &attributes, argv.data(), environmentPointers.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);
    }

    void signal(int number) const { kill(child_, number); }

    ToolResult finish() {
        int status = 0;
        waitpid(child_, &status, 0);
        ToolResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readText(outPath_);
        result.err = readText(errPath_);
        return result;
    }

private:
    std::filesystem::path outPath_, errPath_;
    pid_t child_ = 0;
};

#ifdef NIMBEL_RENDER_PATH
inline ToolResult runRenderTool(const std::vector<std::string>& arguments, const ScratchFolder& scratch) {
    return RunningTool(arguments, scratch).finish();
}
#endif

}  // namespace rendertest
