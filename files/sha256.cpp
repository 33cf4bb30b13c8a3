// SHA-256 as FIPS 180-4 defines it (sections 4.1.2, 4.2.2, 5.1.1, 6.2), with
// two ways of compressing blocks: portable C++, and the x86 SHA extensions
// (SHA256RNDS2, SHA256MSG1, SHA256MSG2, as Intel documents them), chosen
// when the digest begins.
#include "files/sha256.h"

#include <atomic>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define FV_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

alignas(16) constexpr uint32_t RoundConstants[64] = {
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

// ---------------------------------------------------------------- portable

inline uint32_t rotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t loadBigEndian(const unsigned char* at) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t word;
    std::memcpy(&word, at, sizeof word);  // one load and a byte swap, at any alignment
    return __builtin_bswap32(word);
#else
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
#endif
}

// The big sigmas as nested rotations (2, 13, 22 and 6, 11, 25 in all): fewer
// copies of the operand than three rotations of it side by side.
inline uint32_t bigSigma0(uint32_t x) { return rotateRight(rotateRight(rotateRight(x, 9) ^ x, 11) ^ x, 2); }
inline uint32_t bigSigma1(uint32_t x) { return rotateRight(rotateRight(rotateRight(x, 14) ^ x, 5) ^ x, 6); }
inline uint32_t smallSigma0(uint32_t x) { return rotateRight(x, 7) ^ rotateRight(x, 18) ^ (x >> 3); }
inline uint32_t smallSigma1(uint32_t x) { return rotateRight(x, 17) ^ rotateRight(x, 19) ^ (x >> 10); }
// Ch in fewer operations than its definition, the same value.
inline uint32_t choose(uint32_t e, uint32_t f, uint32_t g) { return g ^ (e & (f ^ g)); }

// The schedule's next word in a ring of the last sixteen (t - 16 is slot j).
inline uint32_t scheduleWord(uint32_t (&w)[16], int j) {
    w[j] += smallSigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + smallSigma0(w[(j + 1) & 15]);
    return w[j];
}

// One round without moving the working variables: the caller renames them
// instead (d takes the new e, h the new a). Maj(a, b, c) is b ^ ((a ^ b) &
// (b ^ c)), and this round's a ^ b is the next round's b ^ c: bc comes in,
// ab goes out.
#define FV_SHA256_ROUND(a, b, c, d, e, f, g, h, kw, bc, ab) \
    do {                                                    \
        h += bigSigma1(e) + choose(e, f, g) + (kw);         \
        d += h;                                             \
        ab = a ^ b;                                         \
        h += bigSigma0(a) + (b ^ (ab & bc));                \
    } while (0)

// Eight rounds from slot j of the ring, the names back where they started.
#define FV_SHA256_EIGHT(k, j, word)                                                  \
    do {                                                                             \
        FV_SHA256_ROUND(a, b, c, d, e, f, g, h, (k)[(j) + 0] + word((j) + 0), x, y); \
        FV_SHA256_ROUND(h, a, b, c, d, e, f, g, (k)[(j) + 1] + word((j) + 1), y, x); \
        FV_SHA256_ROUND(g, h, a, b, c, d, e, f, (k)[(j) + 2] + word((j) + 2), x, y); \
        FV_SHA256_ROUND(f, g, h, a, b, c, d, e, (k)[(j) + 3] + word((j) + 3), y, x); \
        FV_SHA256_ROUND(e, f, g, h, a, b, c, d, (k)[(j) + 4] + word((j) + 4), x, y); \
        FV_SHA256_ROUND(d, e, f, g, h, a, b, c, (k)[(j) + 5] + word((j) + 5), y, x); \
        FV_SHA256_ROUND(c, d, e, f, g, h, a, b, (k)[(j) + 6] + word((j) + 6), x, y); \
        FV_SHA256_ROUND(b, c, d, e, f, g, h, a, (k)[(j) + 7] + word((j) + 7), y, x); \
    } while (0)

void compressPortable(uint32_t (&state)[8], const unsigned char* blocks, std::size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count > 0; --count, blocks += 64) {
        uint32_t w[16];
        uint32_t x = b ^ c, y;
#define FV_SHA256_LOADED(j) (w[j] = loadBigEndian(blocks + 4 * (j)))
#define FV_SHA256_SCHEDULED(j) scheduleWord(w, j)
        FV_SHA256_EIGHT(RoundConstants, 0, FV_SHA256_LOADED);
        FV_SHA256_EIGHT(RoundConstants, 8, FV_SHA256_LOADED);
        // Rounds 16 to 63, sixteen at a time, so that every slot is a constant.
        for (const uint32_t* k = RoundConstants + 16; k != RoundConstants + 64; k += 16) {
            FV_SHA256_EIGHT(k, 0, FV_SHA256_SCHEDULED);
            FV_SHA256_EIGHT(k, 8, FV_SHA256_SCHEDULED);
        }
#undef FV_SHA256_LOADED
#undef FV_SHA256_SCHEDULED
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

#undef FV_SHA256_EIGHT
#undef FV_SHA256_ROUND

// ---------------------------------------------------------------- SHA extensions

#ifdef FV_SHA256_X86

bool processorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = ecx & (1u << 9), sse41 = ecx & (1u << 19);
    // Leaf 7, subleaf 0, EBX bit 29: SHA.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ssse3 && sse41 && (ebx & (1u << 29));
}

// SHA256RNDS2 does two rounds on the state split as ABEF and CDGH (A in the
// top lane); SHA256MSG1 and SHA256MSG2 compute four schedule words from the
// previous sixteen. On 32-bit Windows the stack may be only 4-byte aligned
// when this is called; the realignment keeps the vector spills valid.
#if defined(__i386__)
__attribute__((target("sha,sse4.1,ssse3"), force_align_arg_pointer))
#else
__attribute__((target("sha,sse4.1,ssse3")))
#endif
void compressShaExtensions(uint32_t (&state)[8], const unsigned char* blocks, std::size_t count) {
    // Big-endian words: each lane's four bytes reversed.
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // Registers named from the top lane down, as Intel names them.
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i savedAbef = abef, savedCdgh = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteOrder);
        // Four rounds a step, words 4i to 4i + 3; from step 4 on, those words
        // are made from the four groups before them (slot i & 3 holds t - 16).
#define FV_SHA256_STEP(i)                                                                                          \
    do {                                                                                                           \
        if ((i) >= 4)                                                                                              \
            w[(i) & 3] = _mm_sha256msg2_epu32(                                                                     \
                _mm_add_epi32(_mm_sha256msg1_epu32(w[(i) & 3], w[((i) + 1) & 3]),                                  \
                              _mm_alignr_epi8(w[((i) + 3) & 3], w[((i) + 2) & 3], 4)),                             \
                w[((i) + 3) & 3]);                                                                                 \
        const __m128i kw =                                                                                         \
            _mm_add_epi32(w[(i) & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(RoundConstants + 4 * (i)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);                                                              \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(kw, 0x0E));                                     \
    } while (0)
        FV_SHA256_STEP(0);
        FV_SHA256_STEP(1);
        FV_SHA256_STEP(2);
        FV_SHA256_STEP(3);
        FV_SHA256_STEP(4);
        FV_SHA256_STEP(5);
        FV_SHA256_STEP(6);
        FV_SHA256_STEP(7);
        FV_SHA256_STEP(8);
        FV_SHA256_STEP(9);
        FV_SHA256_STEP(10);
        FV_SHA256_STEP(11);
        FV_SHA256_STEP(12);
        FV_SHA256_STEP(13);
        FV_SHA256_STEP(14);
        FV_SHA256_STEP(15);
#undef FV_SHA256_STEP
        abef = _mm_add_epi32(abef, savedAbef);
        cdgh = _mm_add_epi32(cdgh, savedCdgh);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

bool shaExtensionsAvailable() {
#ifdef FV_SHA256_X86
    // Asked once: 0 not yet, 1 no, 2 yes. Threads that race store the same.
    static std::atomic<int> known{0};
    int answer = known.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = processorHasShaExtensions() ? 2 : 1;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer == 2;
#else
    return false;
#endif
}

void compress(Sha256& digest, const unsigned char* blocks, std::size_t count) {
#ifdef FV_SHA256_X86
    if (digest.engine == Sha256Engine::ShaExtensions) {
        compressShaExtensions(digest.state, blocks, count);
        return;
    }
#endif
    compressPortable(digest.state, blocks, count);
}

}  // namespace

bool sha256EngineAvailable(Sha256Engine engine) {
    return engine == Sha256Engine::Portable || (engine == Sha256Engine::ShaExtensions && shaExtensionsAvailable());
}

Sha256Engine sha256FastestEngine() {
    return shaExtensionsAvailable() ? Sha256Engine::ShaExtensions : Sha256Engine::Portable;
}

void sha256Begin(Sha256& digest) { sha256Begin(digest, sha256FastestEngine()); }

void sha256Begin(Sha256& digest, Sha256Engine engine) {
    std::memcpy(digest.state, InitialState, sizeof InitialState);
    digest.bytes = 0;
    digest.blockUsed = 0;
    digest.engine = sha256EngineAvailable(engine) ? engine : Sha256Engine::Portable;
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
        compress(digest, digest.block, 1);
        digest.blockUsed = 0;
    }
    // Whole blocks straight from the caller's bytes, all in one call.
    if (count >= 64) {
        compress(digest, at, count / 64);
        at += count / 64 * 64;
        count %= 64;
    }
    if (count > 0) std::memcpy(digest.block, at, count);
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
