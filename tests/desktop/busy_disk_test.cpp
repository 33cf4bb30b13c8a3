// The window answers whatever the disk does: the program under Xvfb installs
// while another program writes GiB to the same disk, or onto a slow disk of
// 2 MB/s, and a screen reader's client on AT-SPI (atspi_client.py) asks the
// window's tree over and over throughout, each answer a round trip; a user
// waits no longer than 100 ms for any of them, nor for Exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/busy_disk.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

constexpr const char* Python = "/usr/bin/python3";
constexpr double AnswerBoundMs = 100;

std::string atspiMissing() {
    if (!xvfbInstalled()) return "Xvfb is not installed";
    for (const char* program : {"/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher", Python})
        if (!fs::exists(program)) return std::string(program) + " is not installed (dbus, at-spi2-core, python3)";
    if (runCommand({Python, "-c", "import gi; gi.require_version('Atspi', '2.0')"}, Environment()).exitCode != 0)
        return "libatspi's Python binding is not installed (gir1.2-atspi-2.0, python3-gi)";
    return "";
}

// What the client printed after `prefix`, split at spaces; empty if nothing.
std::vector<std::string> reported(const Child& client, const std::string& prefix) {
    for (const std::string& line : client.outputLines())
        if (line.rfind(prefix + " ", 0) == 0) return fieldsOf(line.substr(prefix.size() + 1), ' ');
    return {};
}

struct Polled {
    long rounds = 0;
    double worstMs = -1;
};

Polled polledBy(const Child& client) {
    const std::vector<std::string> f = reported(client, "poll");
    return f.size() == 2 ? Polled{std::stol(f[0]), std::stod(f[1])} : Polled{};
}

std::string describe(const Polled& polled) {
    std::ostringstream text;
    text << "worst answer " << polled.worstMs << " ms in " << polled.rounds << " rounds";
    return text.str();
}

// The program in a session of the test's own, started by the client in the
// source folder of an InstallSite.
class ReaderInstall : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override {
        const std::string missing = atspiMissing();
        if (!missing.empty()) GTEST_SKIP() << missing;
        if (openSession()) makeSite();
    }

    // The client on a session bus of its own, running the program with
    // `steps`; waited for through a whole install.
    std::unique_ptr<Child> runClient(const std::vector<std::string>& steps) {
        std::vector<std::string> command{"dbus-run-session", "--", Python, FV_ATSPI_CLIENT, WindowTitle};
        command.insert(command.end(), steps.begin(), steps.end());
        command.insert(command.end(), {"--", FV_SETUP});
        auto client = std::make_unique<Child>(command, site->environment, site->source);
        std::optional<int> code;
        for (int round = 0; round < 6 && !code && client->running(); ++round) code = client->waitForExit();
        if (!code && !client->running()) code = client->waitForExit();
        EXPECT_EQ(code, 0) << client->output() << client->errors();
        return client;
    }

    // Every entry installed holds its loose file's bytes; with
    // `mayBeMissing` some need not be installed at all (an install ended).
    void expectEntriesWhole(bool mayBeMissing) const {
        EXPECT_EQ(entriesNotWhole(site->installed(), site->source, mayBeMissing), std::vector<std::string>{});
    }
};

// ---------------------------------------------------------------- another program writing

enum class Install { Demo, LargeRealEntry };

struct BusyCase {
    const char* name;
    Install install;
    bool anotherWriter;
};

void PrintTo(const BusyCase& busy, std::ostream* out) { *out << busy.name; }

class ReaderInstallOnABusyDisk : public ReaderInstall, public ::testing::WithParamInterface<BusyCase> {};

// Through the install, from the ready page's Next to the completed page
// and its final flush, every answer within 100 ms; every file whole. The
// other program writes to the disk the destination lies on from before the
// install to after it.
TEST_P(ReaderInstallOnABusyDisk, TheWindowAnswersAReaderWithin100MsThroughoutTheInstall) {
    constexpr int64_t LargeBytes = int64_t{512} << 20;
    if (GetParam().install == Install::LargeRealEntry) {
        ASSERT_EQ(makeFirstEntryLarge(site->source, LargeBytes), "");
    } else {
        ASSERT_EQ(remakeAsDemoSized(site->source), "");
    }
    std::unique_ptr<DiskWriter> writer;
    if (GetParam().anotherWriter) {
        writer = std::make_unique<DiskWriter>(site->scratch.file("another-program"));
        ASSERT_EQ(writer->failure(), "");
        ASSERT_TRUE(sameFileSystem(site->scratch.file("another-program"), site->drive));
    }

    const std::unique_ptr<Child> client =
        runClient({"press:Next >", "wait:< Back", "press:Next >", "poll:Finish", "press:Finish"});
    std::string load = "nothing else writing";
    if (writer != nullptr) {
        EXPECT_TRUE(writer->running()) << "the other program stopped writing before the install ended\n"
                                       << writer->errors();
        load = "another program writing (" + std::to_string(writer->writtenMiB()) + " MiB flushed meanwhile)";
        writer.reset();
    }
    const Polled polled = polledBy(*client);
    ASSERT_GE(polled.rounds, 1) << client->output();
    EXPECT_LT(polled.worstMs, AnswerBoundMs) << describe(polled) << ", " << load << "\n" << client->output();
    std::printf("AT-SPI through the install (%s), %s: %s\n", GetParam().name, load.c_str(), describe(polled).c_str());
    EXPECT_EQ(reported(*client, "exit"), std::vector<std::string>{"0"}) << client->output();
    expectEntriesWhole(false);
}

INSTANTIATE_TEST_SUITE_P(Disks, ReaderInstallOnABusyDisk,
                         ::testing::Values(BusyCase{"DemoNothingElseWriting", Install::Demo, false},
                                           BusyCase{"DemoAnotherProgramWriting", Install::Demo, true},
                                           BusyCase{"LargeRealEntryNothingElseWriting", Install::LargeRealEntry, false},
                                           BusyCase{"LargeRealEntryAnotherProgramWriting", Install::LargeRealEntry,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a slow disk

constexpr double StickBytesPerSecond = 2e6;

// Drive C: on a disk that writes 2 MB/s.
class ReaderInstallOnASlowDisk : public ReaderInstall {
protected:
    void SetUp() override {
        // The private mount namespace comes before any thread.
        const std::string unavailable = slowDiskUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
        ReaderInstall::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        disk = std::make_unique<SlowDisk>(site->scratch.file("stick"), site->drive, StickBytesPerSecond);
        ASSERT_EQ(disk->failure(), "");
    }

    std::unique_ptr<SlowDisk> disk;  // unmounted before the site goes
};

TEST_F(ReaderInstallOnASlowDisk, TheWindowAnswersAReaderWithin100MsThroughoutTheInstall) {
    ASSERT_EQ(remakeAsDemoSized(site->source), "");
    const std::unique_ptr<Child> client =
        runClient({"press:Next >", "wait:< Back", "press:Next >", "poll:Finish", "press:Finish"});
    const Polled polled = polledBy(*client);
    ASSERT_GE(polled.rounds, 1) << client->output();
    EXPECT_LT(polled.worstMs, AnswerBoundMs) << describe(polled) << " onto a disk of 2 MB/s\n" << client->output();
    std::printf("AT-SPI through the demo's install onto a disk of 2 MB/s: %s\n", describe(polled).c_str());
    EXPECT_EQ(reported(*client, "exit"), std::vector<std::string>{"0"}) << client->output();
    expectEntriesWhole(false);
}

// Exit while a large entry is written: the window is gone and the program
// has ended within 100 ms of the press (a thread still in a disk call the
// kernel will not interrupt, or the kernel's taking down of a process that
// has ended, may hold it a little longer, the window gone), and no file
// stands cut short under an entry's name.
TEST_F(ReaderInstallOnASlowDisk, ExitInTheMiddleOfALargeEntryEndsTheProgramWithin100MsLeavingNoPartialFile) {
    constexpr int64_t LargeBytes = int64_t{32} << 20;  // 16 s at 2 MB/s
    ASSERT_EQ(makeFirstEntryLarge(site->source, LargeBytes), "");
    const std::string large = site->installed() + "/" + FileTable[0].name;  // in the folder itself
    const std::unique_ptr<Child> client =
        runClient({"press:Next >", "wait:< Back", "press:Next >", "pollfor:3", "quit:Exit:" + large});

    const Polled polled = polledBy(*client);
    ASSERT_GE(polled.rounds, 1) << client->output();
    EXPECT_LT(polled.worstMs, AnswerBoundMs) << describe(polled) << " onto a disk of 2 MB/s\n" << client->output();
    const std::vector<std::string> quit = reported(*client, "quit");
    ASSERT_EQ(quit.size(), 4u) << client->output();
    ASSERT_NE(quit[0], "none") << "the window was still shown after Exit\n" << client->output();
    ASSERT_NE(quit[1], "none") << "the program did not end after Exit\n" << client->output();
    const double goneMs = std::stod(quit[0]), endedMs = std::stod(quit[1]);
    std::printf("Exit during a 32 MiB entry onto a disk of 2 MB/s: window gone after %.1f ms, program ended after "
                "%.1f ms (%s); AT-SPI before it: %s\n",
                goneMs, endedMs, quit[3].c_str(), describe(polled).c_str());
    // The entry was not yet whole when Exit was pressed.
    EXPECT_LT(std::stoll(quit[2]), LargeBytes) << client->output();
    EXPECT_LT(goneMs, AnswerBoundMs) << "the window stayed " << goneMs << " ms after Exit\n" << client->output();
    // Past the bound, the program itself must be done: a thread still in a
    // disk wait (D), or one already gone (Z: the process is ending, and the
    // kernel takes the rest down, which takes longer under the sanitizers'
    // large address space).
    if (endedMs >= AnswerBoundMs) {
        EXPECT_TRUE(quit[3].find('D') != std::string::npos || quit[3].find('Z') != std::string::npos)
            << "the program ended " << endedMs << " ms after Exit with no thread in a disk wait or ended (" << quit[3]
            << ")\n" << client->output();
    }
    EXPECT_EQ(reported(*client, "exit"), std::vector<std::string>{"0"}) << client->output();
    expectEntriesWhole(true);
}

#endif  // FV_HAVE_FONTS

}  // namespace
