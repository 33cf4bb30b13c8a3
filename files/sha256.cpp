// SHA-256 as FIPS 180-4 defines it (sections 4.1.2, 4.2.2, 5.1.1, 6.2).
#include "files/sha256.h"

#include <cstring>

namespace {

constexpr uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t rotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t (&state)[8], const unsigned char* block) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
               uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotateRight(w[t - 15], 7) ^ rotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotateRight(w[t - 2], 17) ^ rotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + RoundConstants[t] + w[t];
        const uint32_t sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

void sha256Begin(Sha256& digest) {
    std::memcpy(digest.state, InitialState, sizeof InitialState);
    digest.bytes = 0;
    digest.blockUsed = 0;
}

void sha256Add(Sha256& digest, const void* bytes, std::size_t count) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    digest.bytes += count;
    if (digest.blockUsed > 0) {
        const std::size_t taken = count < 64 - digest.blockUsed ? count : 64 - digest.blockUsed;
        std::memcpy(digest.block + digest.blockUsed, at, taken);
        digest.blockUsed += taken;
        at += taken;
        count -= taken;
        if (digest.blockUsed < 64) return;
        compress(digest.state, digest.block);
        digest.blockUsed = 0;
    }
    // Whole blocks straight from the message.
    for (; count >= 64; at += 64, count -= 64) compress(digest.state, at);
    std::memcpy(digest.block, at, count);
    digest.blockUsed = count;
}

void sha256Finish(Sha256& digest, unsigned char (&out)[Sha256DigestSize]) {
    // A one bit, zeros up to 56 bytes into a block, the length in bits.
    const uint64_t bits = digest.bytes * 8;
    unsigned char padding[72] = {0x80};
    const std::size_t zeros = (digest.blockUsed < 56 ? 56 : 120) - digest.blockUsed;
    for (int i = 0; i < 8; ++i)
        padding[zeros + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    const uint64_t kept = digest.bytes;
    sha256Add(digest, padding, zeros + 8);
    digest.bytes = kept;
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<unsigned char>(digest.state[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(digest.state[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(digest.state[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(digest.state[i]);
    }
}

void sha256Hex(const unsigned char (&digest)[Sha256DigestSize], char (&hex)[Sha256HexSize]) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < Sha256DigestSize; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    hex[2 * Sha256DigestSize] = '\0';
}
