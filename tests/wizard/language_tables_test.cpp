// The per-language texts: stored as the Windows-1252 bytes the fonts are
// indexed by, equal texts shared.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wizard/language_tables.h"

namespace {

struct NamedTable {
    const char* name;
    const char* const* entries;
};

const std::vector<NamedTable> AllTables = {
    {"InstallInLanguageText", InstallInLanguageText}, {"BackButtonText", BackButtonText},
    {"NextButtonText", NextButtonText},               {"FinishButtonText", FinishButtonText},
    {"ExitButtonText", ExitButtonText},               {"WindowTitleText", WindowTitleText},
    {"VersionLabelText", VersionLabelText},           {"InstallingText", InstallingText},
    {"CompletedText", CompletedText},                 {"ContinueHintText", ContinueHintText},
    {"InstallHintText", InstallHintText},             {"SourceMissingText", SourceMissingText},
    {"CorruptText", CorruptText},                     {"FolderIntroText", FolderIntroText},
    {"FolderErrorText", FolderErrorText},             {"ReadmeNameByLanguage", ReadmeNameByLanguage},
};

// The five bytes Windows-1252 leaves undefined.
bool definedInWindows1252(unsigned char byte) {
    return byte >= 0x20 && byte != 0x7F && byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 &&
           byte != 0x9D;
}

// A lead byte of a multi-byte UTF-8 character followed by a continuation
// byte: what an unconverted accented letter leaves behind.
bool looksLikeUtf8(const unsigned char* text) {
    for (; text[0] != 0 && text[1] != 0; ++text)
        if (text[0] >= 0xC2 && text[0] <= 0xF4 && (text[1] & 0xC0) == 0x80) return true;
    return false;
}

TEST(LanguageTables, EveryEntryIsPrintableWindows1252) {
    for (const NamedTable& table : AllTables) {
        for (int language = 0; language < LanguageTableSize; ++language) {
            SCOPED_TRACE(std::string(table.name) + "[" + std::to_string(language) + "]");
            const auto* text = reinterpret_cast<const unsigned char*>(table.entries[language]);
            ASSERT_NE(text, nullptr);
            EXPECT_GT(std::strlen(table.entries[language]), 0u);
            for (const unsigned char* p = text; *p != 0; ++p)
                EXPECT_TRUE(definedInWindows1252(*p)) << "byte 0x" << std::hex << int{*p};
            EXPECT_FALSE(looksLikeUtf8(text));
        }
    }
}

TEST(LanguageTables, AccentedLettersAreSingleBytes) {
    struct Case {
        const char* table;
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {"InstallInLanguageText[1]", InstallInLanguageText[Spanish], "Instalar en Espa\xF1ol"},
        {"InstallInLanguageText[2]", InstallInLanguageText[French], "Installation en Fran\xE7" "ais"},
        {"InstallInLanguageText[5]", InstallInLanguageText[Portuguese], "Instala\xE7\xE3o em Portugu\xEAs"},
        {"BackButtonText[6]", BackButtonText[Swedish], "< Bak\xE5t"},
        {"NextButtonText[6]", NextButtonText[Swedish], "N\xE4sta >"},
        {"CorruptText[4]", CorruptText[Norwegian], "Demo filen er \xF8" "delagt"},
        {"CorruptText[3]", CorruptText[Italian], "Il file di installazione del demo \xE8 alterato"},
        {"WindowTitleText[5]", WindowTitleText[Portuguese], "Fieldvane 00/01 - Demonstra\xE7\xE3o"},
        {"VersionLabelText[2]", VersionLabelText[French], "Version \xE0 installer:"},
        {"FolderErrorText[1]", FolderErrorText[Spanish],
         "No se puede crear la carpeta, por favor, vuelve a entrar e int\xE9ntalo de nuevo"},
        {"ContinueHintText[6]", ContinueHintText[Swedish], "Klicka p\xE5 'N\xE4sta' f\xF6r att forts\xE4tta"},
        {"ExitButtonText[0]", ExitButtonText[English], "Exit"},
        {"ReadmeNameByLanguage[6]", ReadmeNameByLanguage[Swedish], "readme_sve.txt"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.stored, c.expected) << c.table;
}

TEST(LanguageTables, EqualTextsAreOneSharedString) {
    EXPECT_EQ(FinishButtonText[Spanish], FinishButtonText[Portuguese]);
    EXPECT_EQ(FinishButtonText[Norwegian], ExitButtonText[Norwegian]);
    EXPECT_EQ(FinishButtonText[Swedish], ExitButtonText[Swedish]);
    EXPECT_EQ(InstallingText[Spanish], InstallingText[Portuguese]);
    for (LanguageIndex language : {French, Italian, Norwegian, Swedish})
        EXPECT_EQ(WindowTitleText[English], WindowTitleText[language]) << language;
    // Different texts stay apart.
    EXPECT_NE(WindowTitleText[English], WindowTitleText[Spanish]);
    EXPECT_NE(WindowTitleText[English], WindowTitleText[Portuguese]);
    EXPECT_NE(FinishButtonText[English], ExitButtonText[English]);
}

TEST(LanguageTables, OfferedLanguagesFollowTheBuild) {
#ifdef FVSETUP_ALL_LANGUAGES
    EXPECT_EQ(LanguageCount, 7);
#else
    EXPECT_EQ(LanguageCount, 1);
#endif
    for (int language = 0; language < LanguageTableSize; ++language) EXPECT_TRUE(LanguageEnabled[language]);
}

}  // namespace
