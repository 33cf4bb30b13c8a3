// SHA-256 (FIPS 180-4): the digest distributors publish beside a medium and
// its image, so that a copy can be checked with `sha256sum -c`.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int Sha256DigestSize = 32;
constexpr int Sha256HexSize = 2 * Sha256DigestSize + 1;  // with its terminating zero

// A digest under way: add the message in pieces of any size, then finish.
struct Sha256 {
    uint32_t state[8];
    uint64_t bytes;           // message bytes added so far
    unsigned char block[64];  // the block being filled
    std::size_t blockUsed;    // its bytes so far (0 to 63)
};

void sha256Begin(Sha256& digest);
void sha256Add(Sha256& digest, const void* bytes, std::size_t count);
// Pads the message, and writes its digest; the record must be begun again
// before it is used for another message.
void sha256Finish(Sha256& digest, unsigned char (&out)[Sha256DigestSize]);
// The digest as sha256sum prints it: 64 lower-case hexadecimal digits.
void sha256Hex(const unsigned char (&digest)[Sha256DigestSize], char (&hex)[Sha256HexSize]);
