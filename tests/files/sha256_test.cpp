// SHA-256, each engine on its own: the example messages of FIPS 180-4 and
// messages ending at every edge of the 64-byte block and its 56-byte padding
// limit, added whole and in pieces of every awkward size; and (where there is
// a shell) every length up to 300 bytes, a mebibyte and a message whose
// length in bits needs more than 32 bits, compared with what the system's
// own sha256sum says of the same bytes.
#include "files/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

const Sha256Engine Engines[] = {Sha256Engine::Portable, Sha256Engine::ShaExtensions};

std::string engineName(Sha256Engine engine) { return engine == Sha256Engine::Portable ? "Portable" : "ShaExtensions"; }

// Skips the test where the engine cannot run (the processor or the build
// lacks it): otherwise it would quietly test the portable one twice.
#define SKIP_UNLESS_AVAILABLE(engine)                                                                    \
    do {                                                                                                 \
        if (!sha256EngineAvailable(engine)) GTEST_SKIP() << engineName(engine) << " not available here"; \
    } while (0)

// The digest of bytes added in pieces: sizes[i % sizes.size()] each (0 means
// the rest at once).
std::string digestOf(Sha256Engine engine, const unsigned char* bytes, std::size_t size,
                     const std::vector<std::size_t>& sizes = {0}) {
    Sha256 digest;
    sha256Begin(digest, engine);
    EXPECT_EQ(digest.engine, engine);
    std::size_t at = 0;
    for (std::size_t i = 0; at < size; ++i) {
        const std::size_t piece =
            sizes[i % sizes.size()] == 0 ? size - at : std::min(sizes[i % sizes.size()], size - at);
        sha256Add(digest, bytes + at, piece);
        at += piece;
    }
    unsigned char out[Sha256DigestSize];
    sha256Finish(digest, out);
    char hex[Sha256HexSize];
    sha256Hex(out, hex);
    return hex;
}

std::string digestOf(Sha256Engine engine, const std::string& message, const std::vector<std::size_t>& sizes = {0}) {
    return digestOf(engine, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sizes);
}

// ---------------------------------------------------------------- FIPS 180-4

struct Vector {
    const char* name;
    std::string message;
    const char* digest;  // as sha256sum prints it
};

const Vector Vectors[] = {
    // FIPS 180-4's examples (NIST's worked examples for SHA-256).
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two_blocks_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896_bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // The padding's edges: the length still fits the last block (55), it
    // takes a block of its own (56, 63), whole blocks (64, 120).
    {"a55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"a56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"a63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"a64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"a65", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {"a119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {"a120", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
};

class Sha256Vectors : public ::testing::TestWithParam<std::tuple<Sha256Engine, Vector>> {};

TEST_P(Sha256Vectors, DigestWholeAndInPieces) {
    const auto& [engine, v] = GetParam();
    SKIP_UNLESS_AVAILABLE(engine);
    EXPECT_EQ(digestOf(engine, v.message), v.digest);
    for (std::size_t piece : {1, 3, 55, 56, 63, 64, 65, 1000})
        EXPECT_EQ(digestOf(engine, v.message, {piece}), v.digest) << piece;
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Vectors,
                         ::testing::Combine(::testing::ValuesIn(Engines), ::testing::ValuesIn(Vectors)),
                         [](const ::testing::TestParamInfo<std::tuple<Sha256Engine, Vector>>& info) {
                             return engineName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class Sha256Engines : public ::testing::TestWithParam<Sha256Engine> {};

std::string nameOf(const ::testing::TestParamInfo<Sha256Engine>& info) { return engineName(info.param); }

TEST_P(Sha256Engines, BegunAgainItDigestsAnotherMessage) {
    const Sha256Engine engine = GetParam();
    SKIP_UNLESS_AVAILABLE(engine);
    Sha256 digest;
    sha256Begin(digest, engine);
    sha256Add(digest, "abc", 3);
    unsigned char out[Sha256DigestSize];
    sha256Finish(digest, out);
    sha256Begin(digest, engine);
    sha256Finish(digest, out);
    char hex[Sha256HexSize];
    sha256Hex(out, hex);
    EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// ---------------------------------------------------------------- against sha256sum

#ifndef _WIN32

// What the system's sha256sum prints for each file named, in order; the
// names are in the current directory and need no quoting.
std::vector<std::string> sha256sumOf(const std::string& command, std::size_t lines) {
    std::vector<std::string> digests;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return digests;
    char line[512];
    while (std::fgets(line, sizeof line, out)) digests.emplace_back(line, std::min<std::size_t>(64, std::strlen(line)));
    EXPECT_EQ(::pclose(out), 0) << command;
    EXPECT_EQ(digests.size(), lines) << command;
    return digests;
}

struct Message {
    scratch::Bytes bytes;
    std::string expected;  // sha256sum's digest of them
};

// Messages of every length from 0 to 300 bytes and one of a mebibyte,
// pseudo-random, each with what sha256sum says of it.
std::vector<Message> messagesWithSha256sum(const ScratchFolder& folder) {
    std::vector<Message> messages;
    std::string command = "sha256sum";
    for (std::size_t size = 0; size <= 300; ++size)
        messages.push_back({scratch::randomBytes(size, uint32_t(size)), ""});
    messages.push_back({scratch::randomBytes(1 << 20, 1000), ""});
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string name = "m" + std::to_string(i);
        EXPECT_TRUE(scratch::writeFile(folder.inWork(name), messages[i].bytes)) << name;
        command += " " + name;
    }
    const std::vector<std::string> digests = sha256sumOf(command, messages.size());
    for (std::size_t i = 0; i < messages.size() && i < digests.size(); ++i) messages[i].expected = digests[i];
    return messages;
}

TEST_P(Sha256Engines, EveryLengthTo300BytesAsSha256sumSays) {
    const Sha256Engine engine = GetParam();
    SKIP_UNLESS_AVAILABLE(engine);
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::vector<Message> messages = messagesWithSha256sum(folder);
    ASSERT_EQ(messages.size(), 302u);
    // Pieces that straddle the block in every way, and uneven runs of them.
    const std::vector<std::vector<std::size_t>> splits = {{0},  {1},  {7},   {13},  {63},
                                                          {64}, {65}, {127}, {129}, {5, 64, 3, 128, 1}};
    std::vector<unsigned char> shifted(300 + 16);
    for (std::size_t size = 0; size <= 300; ++size) {
        const Message& m = messages[size];
        ASSERT_EQ(m.expected.size(), 64u) << size;
        for (const auto& sizes : splits) EXPECT_EQ(digestOf(engine, m.bytes.data(), size, sizes), m.expected) << size;
        // Two pieces split at every place.
        for (std::size_t cut = 0; cut <= size; ++cut) {
            Sha256 digest;
            sha256Begin(digest, engine);
            sha256Add(digest, m.bytes.data(), cut);
            sha256Add(digest, m.bytes.data() + cut, size - cut);
            unsigned char out[Sha256DigestSize];
            sha256Finish(digest, out);
            char hex[Sha256HexSize];
            sha256Hex(out, hex);
            EXPECT_EQ(hex, m.expected) << size << " cut at " << cut;
        }
        // From every alignment of the caller's buffer.
        for (std::size_t offset = 1; offset < 16; ++offset) {
            if (size > 0) std::memcpy(shifted.data() + offset, m.bytes.data(), size);
            EXPECT_EQ(digestOf(engine, shifted.data() + offset, size), m.expected) << size << " at offset " << offset;
        }
    }
}

TEST_P(Sha256Engines, AMebibyteInOddPiecesAsSha256sumSays) {
    const Sha256Engine engine = GetParam();
    SKIP_UNLESS_AVAILABLE(engine);
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::vector<Message> messages = messagesWithSha256sum(folder);
    ASSERT_EQ(messages.size(), 302u);
    const Message& m = messages.back();
    ASSERT_EQ(m.expected.size(), 64u);
    const std::size_t size = m.bytes.size();
    for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
             {0}, {1}, {3}, {63}, {64}, {65}, {4095}, {65537}, {1000003}, {1, 100000, 63, 65536 + 65, 7}})
        EXPECT_EQ(digestOf(engine, m.bytes.data(), size, sizes), m.expected) << sizes.front();
    std::vector<unsigned char> shifted(size + 3);
    std::memcpy(shifted.data() + 3, m.bytes.data(), size);
    EXPECT_EQ(digestOf(engine, shifted.data() + 3, size), m.expected) << "at offset 3";
}

// 2^29 + 7 bytes: the length in bits no longer fits 32 bits.
TEST_P(Sha256Engines, ALengthPast32BitsOfBitsAsSha256sumSays) {
    const Sha256Engine engine = GetParam();
    SKIP_UNLESS_AVAILABLE(engine);
    const std::size_t size = (std::size_t(1) << 29) + 7;
    const std::vector<std::string> expected =
        sha256sumOf("head -c " + std::to_string(size) + " /dev/zero | sha256sum", 1);
    ASSERT_EQ(expected.size(), 1u);
    const std::vector<unsigned char> zeros(1 << 20);
    Sha256 digest;
    sha256Begin(digest, engine);
    for (std::size_t at = 0; at < size; at += zeros.size())
        sha256Add(digest, zeros.data(), std::min(zeros.size(), size - at));
    unsigned char out[Sha256DigestSize];
    sha256Finish(digest, out);
    char hex[Sha256HexSize];
    sha256Hex(out, hex);
    EXPECT_EQ(hex, expected[0]);
}

#endif

INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Engines, ::testing::ValuesIn(Engines), nameOf);

// ---------------------------------------------------------------- the choice

TEST(Sha256Choice, ADigestBegunPlainlyTakesTheFastestEngine) {
    Sha256 digest;
    sha256Begin(digest);
    EXPECT_EQ(digest.engine, sha256FastestEngine());
    EXPECT_TRUE(sha256EngineAvailable(Sha256Engine::Portable));
    EXPECT_EQ(sha256FastestEngine() == Sha256Engine::ShaExtensions, sha256EngineAvailable(Sha256Engine::ShaExtensions));
}

#if defined(__linux__)
// The processor's own account of itself (the kernel's flags) decides whether
// the SHA extensions are used: x86 with sha_ni, ssse3 and sse4_1.
TEST(Sha256Choice, TheShaExtensionsWhereTheKernelListsThem) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    ASSERT_TRUE(cpuinfo.good());
    std::string line, flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = line.substr(line.find(':') + 1) + " ";
            break;
        }
    const auto has = [&](const char* flag) { return flags.find(" " + std::string(flag) + " ") != std::string::npos; };
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(sha256EngineAvailable(Sha256Engine::ShaExtensions), has("sha_ni") && has("ssse3") && has("sse4_1"))
        << flags;
#else
    EXPECT_FALSE(sha256EngineAvailable(Sha256Engine::ShaExtensions));
#endif
}
#endif

}  // namespace
