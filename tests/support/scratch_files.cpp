// The scratch helpers that are the same on every system: plain file
// contents and reproducible bytes.
#include <cstdio>

#include "tests/support/scratch.h"

namespace scratch {

bool writeFile(const std::string& hostPath, const Bytes& bytes) {
    std::FILE* file = std::fopen(hostPath.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

bool writeText(const std::string& hostPath, const std::string& text) {
    return writeFile(hostPath, Bytes(text.begin(), text.end()));
}

Bytes readFile(const std::string& hostPath, bool* ok) {
    Bytes bytes;
    std::FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (!file) {
        if (ok) *ok = false;
        return bytes;
    }
    unsigned char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    bool good = !std::ferror(file);
    std::fclose(file);
    if (ok) *ok = good;
    return bytes;
}

Bytes randomBytes(std::size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

}  // namespace scratch
