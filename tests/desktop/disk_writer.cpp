// Another program writing to the disk, as a browser finishing a download or a
// game client updating does, for the tests that bound how soon the window
// answers while the disk is busy:
//
//   fvdiskwriter FOLDER [RATE_MIB [LIMIT_MIB]]
//
// Writes files of 1 GiB of random bytes (never holes, nothing a file
// system could compress or share) into FOLDER, 64 MiB a write, and flushes
// each (fdatasync) once written, as a download ends: the page cache gathers
// a GiB, then the disk's queue holds it for as long as the disk needs.
// Removes the oldest file so that at most 2 GiB lie in FOLDER. At most
// RATE_MIB a second on average (default 512: more than most disks take, the
// bound keeps a fast one from being written tens of GiB). Prints
// "flushing MIB" before each flush and "written MIB" after it. Ends after
// LIMIT_MIB (default 16384) or at SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BufferBytes = std::size_t{64} << 20;
constexpr int BuffersPerFile = 16;  // 1 GiB
constexpr std::size_t FilesKept = 2;

volatile sig_atomic_t stopping = 0;

void onTerm(int) { stopping = 1; }

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fvdiskwriter FOLDER [RATE_MIB [LIMIT_MIB]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const double rateMiB = argc > 2 ? std::atof(argv[2]) : 512;
    const long long limitMiB = argc > 3 ? std::atoll(argv[3]) : 16384;
    const auto started = std::chrono::steady_clock::now();
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::vector<uint64_t> buffer(BufferBytes / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid());
    for (uint64_t& word : buffer) {  // xorshift64*
        state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
        word = state * 0x2545F4914F6CDD1Dull;
    }

    std::deque<std::string> files;
    long long writtenMiB = 0;
    for (long long number = 0; !stopping && writtenMiB < limitMiB; ++number) {
        const std::string path = folder + "/load-" + std::to_string(number);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            return 1;
        }
        files.push_back(path);
        for (int i = 0; i < BuffersPerFile && !stopping; ++i) {
            // Every 4 KiB block of every buffer differs from all written before.
            for (std::size_t word = 0; word < buffer.size(); word += 512) buffer[word] += 0x632BE59BD9B4E019ull;
            if (!writeAll(fd, reinterpret_cast<const char*>(buffer.data()), BufferBytes)) {
                std::perror(path.c_str());
                return 1;
            }
            writtenMiB += static_cast<long long>(BufferBytes >> 20);
            std::this_thread::sleep_until(started + std::chrono::duration<double>(writtenMiB / rateMiB));
        }
        std::printf("flushing %lld\n", writtenMiB);
        std::fflush(stdout);
        if (!stopping) ::fdatasync(fd);
        ::close(fd);
        std::printf("written %lld\n", writtenMiB);
        std::fflush(stdout);
        while (files.size() > FilesKept) {
            ::unlink(files.front().c_str());
            files.pop_front();
        }
    }
    for (const std::string& path : files) ::unlink(path.c_str());
    return 0;
}
