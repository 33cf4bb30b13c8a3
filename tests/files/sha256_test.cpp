// SHA-256: the example messages of FIPS 180-4 and messages ending at every
// edge of the 64-byte block and its 56-byte padding limit, added whole and
// in pieces of every awkward size.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "files/sha256.h"

namespace {

struct Vector {
    const char* name;
    std::string message;
    const char* digest;  // as sha256sum prints it
};
void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }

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

std::string digestOf(const std::string& message, std::size_t piece) {
    Sha256 digest;
    sha256Begin(digest);
    for (std::size_t at = 0; at < message.size(); at += piece)
        sha256Add(digest, message.data() + at, std::min(piece, message.size() - at));
    unsigned char out[Sha256DigestSize];
    sha256Finish(digest, out);
    char hex[Sha256HexSize];
    sha256Hex(out, hex);
    return hex;
}

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, DigestWholeAndInPieces) {
    const Vector& v = GetParam();
    EXPECT_EQ(digestOf(v.message, v.message.size() + 1), v.digest);
    for (std::size_t piece : {1, 3, 55, 56, 63, 64, 65, 1000}) EXPECT_EQ(digestOf(v.message, piece), v.digest) << piece;
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Vectors, ::testing::ValuesIn(Vectors),
                         [](const ::testing::TestParamInfo<Vector>& info) { return std::string(info.param.name); });

TEST(Sha256Record, BegunAgainItDigestsAnotherMessage) {
    Sha256 digest;
    sha256Begin(digest);
    sha256Add(digest, "abc", 3);
    unsigned char out[Sha256DigestSize];
    sha256Finish(digest, out);
    sha256Begin(digest);
    sha256Finish(digest, out);
    char hex[Sha256HexSize];
    sha256Hex(out, hex);
    EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
