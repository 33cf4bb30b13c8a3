// SHA-256 (FIPS 180-4): the digest distributors publish beside a medium and
// its image, so that a copy can be checked with `sha256sum -c`, and the one
// the install checks a medium's files with before it writes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int Sha256DigestSize = 32;
constexpr int Sha256HexSize = 2 * Sha256DigestSize + 1;  // with its terminating zero

// How the blocks are compressed: the same digest either way. Portable is
// plain C++ for any processor; ShaExtensions uses the x86 SHA instructions,
// where the build and the processor both have them.
enum class Sha256Engine : unsigned char { Portable, ShaExtensions };

// Whether this build and this processor can use the engine.
bool sha256EngineAvailable(Sha256Engine engine);
// The fastest engine available here.
Sha256Engine sha256FastestEngine();

// A digest under way: add the message in pieces of any size, then finish.
struct Sha256 {
    uint32_t state[8];
    uint64_t bytes;           // message bytes added so far
    unsigned char block[64];  // the block being filled
    std::size_t blockUsed;    // its bytes so far (0 to 63)
    Sha256Engine engine;
};

// Begins a digest with the fastest engine here.
void sha256Begin(Sha256& digest);
// Begins it with the given one, or the portable one where that is not
// available (tests compare the engines).
void sha256Begin(Sha256& digest, Sha256Engine engine);
// Whole blocks are hashed straight from `bytes`; only a piece shorter than a
// block is copied, to wait for the rest.
void sha256Add(Sha256& digest, const void* bytes, std::size_t count);
// Pads the message, and writes its digest; the record must be begun again
// before it is used for another message.
void sha256Finish(Sha256& digest, unsigned char (&out)[Sha256DigestSize]);
// The digest as sha256sum prints it: 64 lower-case hexadecimal digits.
void sha256Hex(const unsigned char (&digest)[Sha256DigestSize], char (&hex)[Sha256HexSize]);
