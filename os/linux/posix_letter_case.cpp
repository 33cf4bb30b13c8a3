#include "os/linux/posix_letter_case.h"

#include <cstring>

#include "platform/text_encoding.h"

namespace lettercase {

namespace {

// Small letters and the distance to their capitals. In an alternating range
// the capital and small letters take turns (Ā ā Ă ă ...): every other code
// from the first is small.
struct SmallLetters {
    uint32_t first, last;
    int32_t toCapital;
    bool alternating;
};

constexpr SmallLetters SmallLetterRanges[] = {
    {0x0061, 0x007A, -32, false},              // a-z
    {0x00E0, 0x00F6, -32, false},              // à-ö
    {0x00F8, 0x00FE, -32, false},              // ø-þ (÷ between them is no letter)
    {0x00FF, 0x00FF, 0x0178 - 0x00FF, false},  // ÿ, whose capital Windows-1252 has at 0x9F
    {0x0101, 0x012F, -1, true},                // ā-į
    {0x0133, 0x0137, -1, true},                // ĳ-ķ
    {0x013A, 0x0148, -1, true},                // ĺ-ň
    {0x014B, 0x0177, -1, true},                // ŋ-ŷ
    {0x017A, 0x017E, -1, true},                // ź-ž
    {0x03AC, 0x03AC, 0x0386 - 0x03AC, false},  // ά
    {0x03AD, 0x03AF, 0x0388 - 0x03AD, false},  // έ ή ί
    {0x03B1, 0x03C1, -32, false},              // α-ρ
    {0x03C2, 0x03C2, 0x03A3 - 0x03C2, false},  // ς, the final form of σ
    {0x03C3, 0x03CB, -32, false},              // σ-ϋ
    {0x03CC, 0x03CC, 0x038C - 0x03CC, false},  // ό
    {0x03CD, 0x03CE, 0x038E - 0x03CD, false},  // ύ ώ
    {0x0430, 0x044F, -32, false},              // а-я
    {0x0450, 0x045F, -80, false},              // ѐ-џ
    {0x0461, 0x0481, -1, true},                // ѡ-ҁ
    {0x048B, 0x04BF, -1, true},                // ҋ-ҿ
    {0x04C2, 0x04CE, -1, true},                // ӂ-ӎ
    {0x04CF, 0x04CF, 0x04C0 - 0x04CF, false},  // ӏ
    {0x04D1, 0x052F, -1, true},                // ӑ-ԯ
    {0xFF41, 0xFF5A, -32, false},              // full-width ａ-ｚ
};

}  // namespace

uint32_t capitalOf(uint32_t code) {
    for (const SmallLetters& range : SmallLetterRanges) {
        if (code < range.first || code > range.last) continue;
        if (range.alternating && (code - range.first) % 2 != 0) return code;
        return static_cast<uint32_t>(static_cast<int32_t>(code) + range.toCapital);
    }
    return code;
}

bool sameIgnoringCase(const char* a, const char* b) {
    const char* endA = a + std::strlen(a);
    const char* endB = b + std::strlen(b);
    while (a < endA && b < endB) {
        uint32_t codeA = 0, codeB = 0;
        std::size_t lengthA = platform::decodeUtf8(a, endA, codeA);
        std::size_t lengthB = platform::decodeUtf8(b, endB, codeB);
        if (lengthA == 0 || lengthB == 0) {
            // Not a character on one side: the bytes themselves must agree.
            if (*a != *b) return false;
            lengthA = lengthB = 1;
        } else if (capitalOf(codeA) != capitalOf(codeB)) {
            return false;
        }
        a += lengthA;
        b += lengthB;
    }
    return a == endA && b == endB;
}

}  // namespace lettercase
