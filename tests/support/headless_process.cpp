#include "tests/support/headless_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

constexpr const char* HeadlessProgram = FV_BUILD_DIR "/fvsetup_headless";

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

ProcessResult runHeadless(ScratchFolder& folder, const std::vector<std::string>& arguments,
                          const std::string& script) {
    const std::string harness = folder.makeFolder("harness");
    const std::string frames = harness + "/frames";
    std::filesystem::remove_all(frames);
    EXPECT_TRUE(scratch::makeFolders(frames));
    EXPECT_TRUE(scratch::writeText(harness + "/input.txt", script));
    const std::string out = harness + "/out.txt", err = harness + "/err.txt";

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FVSETUP_HEADLESS_INPUT", (harness + "/input.txt").c_str(), 1);
        ::setenv("FVSETUP_HEADLESS_FRAMES", frames.c_str(), 1);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(HeadlessProgram)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HeadlessProgram, argv.data());
        ::_exit(127);
    }
    ProcessResult result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = linesOf(out);
    result.errors = linesOf(err);
    result.presentedAFrame = !scratch::list(frames).empty();
    return result;
}
