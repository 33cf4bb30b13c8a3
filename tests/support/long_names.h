// Long folder names in other scripts, for the tests of the folder the program
// is started from: a path of an exact number of characters, whatever bytes
// each takes in UTF-8. Header only, so that the desktop tests use it too.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace longnames {

struct Script {
    const char* label;
    const char* letters;  // UTF-8, no separator, no space or dot (Windows trims those at a name's end)
};

inline void PrintTo(const Script& script, std::ostream* out) { *out << script.label; }

// Two bytes a letter (Cyrillic, Greek, accented Latin), three (CJK), mixed,
// all in the BMP: one UTF-16 unit a character on Windows as well. In the mix,
// 表 and ソ have 0x5C (the backslash) as their second Shift-JIS byte, € and ç
// are Windows-1252's.
inline const Script Scripts[] = {
    {"Japanese", "表示遊戯体験版設定ソフト"},
    {"Cyrillic", "Демонстрацияигры"},
    {"Greek", "Επίδειξηπαιχνιδιού"},
    {"LatinAccents", "ÉçãéàüßøñÅÖÜÿ"},
    {"Mixed", "表Жλ€çソÜ"},
};

// The characters of a UTF-8 text, each as its own string.
inline std::vector<std::string> charactersOf(const std::string& text) {
    std::vector<std::string> characters;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !characters.empty()) characters.back() += c;
        else characters.emplace_back(1, c);
    }
    return characters;
}

// A relative path of exactly `characters` characters: the letters over and
// over, `separator` after every 60 of them (a Linux name holds 255 bytes, 60
// letters of up to four bytes fit), never first or last.
inline std::string pathOfLetters(const std::string& letters, std::size_t characters, char separator) {
    const std::vector<std::string> alphabet = charactersOf(letters);
    std::string path;
    std::size_t inPart = 0, next = 0;
    for (std::size_t count = 0; count < characters; ++count) {
        if (inPart == 60 && count + 1 < characters) {
            path += separator;
            inPart = 0;
        } else {
            path += alphabet[next++ % alphabet.size()];
            ++inPart;
        }
    }
    return path;
}

}  // namespace longnames
