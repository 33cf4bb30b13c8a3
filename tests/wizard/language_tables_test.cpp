// The per-language texts: stored as the Windows-1252 bytes the fonts are
// indexed by, equal texts shared.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "wizard/language_tables.h"

namespace {

// Checks the wizard's per-language string tables from several independent sides, sharing only
// constant data. One test walks AllTables and looks at the bytes alone, catching null, empty or
// wrongly encoded entries whatever the wording is. A second compares the entries with the full
// copy in Expected, and the two lists are held to the same length. The last two look at the
// addresses of equal texts and at the number of languages the build offers. No test changes a
// table, so they can run in any order.
struct NamedTable {
    const char* name;
    const char* const* entries;
};

// A table reaches the tests as a bare pointer, which carries neither its name nor its length. The
// name is therefore stored beside it for failure messages, and each table must have at least
// LanguageTableSize entries. A table added here also needs a row in Expected, or the size check in
// EveryEntryByteForByte fails.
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
    // Control characters are refused as well as the undefined bytes: a line feed (0x0A) fails the
    // first test, while 0xE9 passes them all.
    return byte >= 0x20 && byte != 0x7F && byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 &&
           byte != 0x9D;
}

// A lead byte of a multi-byte UTF-8 character followed by a continuation
// byte: what an unconverted accented letter leaves behind.
bool looksLikeUtf8(const unsigned char* text) {
    // An accented e in UTF-8 is C3 A9: C3 lies in the lead range and A9 & C0 gives 80, so the pair
    // matches. In converted text, E7 E3 from "Demonstra\xE7\xE3o" does not match, because E3 & C0
    // gives C0. Testing text[0] first keeps an empty string from being read past its terminator.
    for (; text[0] != 0 && text[1] != 0; ++text)
        if (text[0] >= 0xC2 && text[0] <= 0xF4 && (text[1] & 0xC0) == 0x80) return true;
    // Also the result for empty and one-byte strings, which hold no pair to test.
    return false;
}

TEST(LanguageTables, EveryEntryIsPrintableWindows1252) {
    for (const NamedTable& table : AllTables) {
        for (int language = 0; language < LanguageTableSize; ++language) {
            // Names the entry in any failure below, for example "BackButtonText[1]"; without it a
            // bad byte could not be traced to its table.
            SCOPED_TRACE(std::string(table.name) + "[" + std::to_string(language) + "]");
            // Viewed as unsigned, 0xE9 is 233 even where plain char is signed, so the range
            // comparisons and the hex output work on the real byte value.
            const auto* text = reinterpret_cast<const unsigned char*>(table.entries[language]);
            // ASSERT and not EXPECT, because the strlen on the next line must not be given a null
            // pointer. It ends the whole test, so later entries go unchecked until this one is
            // mended.
            ASSERT_NE(text, nullptr);
            // An empty text would slip through the two byte checks below, which find nothing to
            // object to in it.
            EXPECT_GT(std::strlen(table.entries[language]), 0u);
            for (const unsigned char* p = text; *p != 0; ++p)
                EXPECT_TRUE(definedInWindows1252(*p)) << "byte 0x" << std::hex << int{*p};
            // The loop above cannot see this mistake: C3 and A9 are both defined in Windows-1252,
            // so only the pair gives UTF-8 away.
            EXPECT_FALSE(looksLikeUtf8(text));
        }
    }
}

// Every entry of every table, byte for byte as Windows-1252: accented
// letters are single bytes (0xE9 for an e with an acute accent).
struct ExpectedTable {
    const char* name;
    const char* const* entries;
    // One text for each language, in the order of the table's own index. A row that is too short
    // still compiles and leaves null pointers at its end, from which std::string must not be
    // built.
    const char* expected[LanguageTableSize];
};

// Some literals are split because a hex escape takes in every hex digit that follows it. In "\xE7"
// "ais" the letter a would otherwise join the escape, so the string is closed and reopened.
// "Espa\xF1ol" needs no split, since o is not a hex digit. The order of the rows is free, as each
// carries its own table pointer.
const ExpectedTable Expected[] = {
    {"InstallInLanguageText", InstallInLanguageText,
     {"Install in English",
      "Instalar en Espa\xF1ol",
      "Installation en Fran\xE7" "ais",
      "Installa in Italiano",
      "Installer p\xE5 norsk",
      "Instala\xE7\xE3o em Portugu\xEAs",
      "Installera p\xE5 svenska"}},
    {"BackButtonText", BackButtonText,
     {"< Back",
      "< Volver",
      "< Retour",
      "< Indietro",
      "< Tilbake",
      "< Atr\xE1s",
      "< Bak\xE5t"}},
    {"NextButtonText", NextButtonText,
     {"Next >",
      "Siguiente >",
      "Suite >",
      "Avanti >",
      "Neste >",
      "Seguinte >",
      "N\xE4sta >"}},
    {"FinishButtonText", FinishButtonText,
     {"Finish",
      "Terminar",
      "Finir",
      "Fine",
      "Avslutt",
      "Terminar",
      "Avsluta"}},
    {"ExitButtonText", ExitButtonText,
     {"Exit",
      "Salir",
      "Quitter",
      "Esci",
      "Avslutt",
      "Sair",
      "Avsluta"}},
    {"WindowTitleText", WindowTitleText,
     {"Fieldvane 00/01 Demo",
      "Demo del Fieldvane 00/01",
      "Fieldvane 00/01 Demo",
      "Fieldvane 00/01 Demo",
      "Fieldvane 00/01 Demo",
      "Fieldvane 00/01 - Demonstra\xE7\xE3o",
      "Fieldvane 00/01 Demo"}},
    {"VersionLabelText", VersionLabelText,
     {"Version to install:",
      "Versi\xF3n a instalar:",
      "Version \xE0 installer:",
      "Versione da installare:",
      "Versjon som installeres:",
      "Vers\xE3o a instalar:",
      "Version som skall installeras:"}},
    {"InstallingText", InstallingText,
     {"Installing...",
      "Instalando...",
      "Installation...",
      "Installazione in corso...",
      "Installerer...",
      "Instalando...",
      "Installerar..."}},
    {"CompletedText", CompletedText,
     {"Installation completed",
      "Instalaci\xF3n completa",
      "Installation r\xE9ussie",
      "Installazione completata",
      "Installering komplett",
      "Instala\xE7\xE3o terminada",
      "Installation f\xE4rdig"}},
    {"ContinueHintText", ContinueHintText,
     {"Click 'Next' to continue",
      "Pulsa 'Siguiente' para continuar",
      "Cliquez sur 'Suite' pour continuer",
      "Premi 'Avanti' per continuare",
      "Klikk 'Neste' for \xE5 fortsette",
      "Escolha 'Seguinte' para continuar",
      "Klicka p\xE5 'N\xE4sta' f\xF6r att forts\xE4tta"}},
    {"InstallHintText", InstallHintText,
     {"Click 'Next' to install",
      "Pulsa 'Siguiente' para instalar",
      "Cliquez sur 'Suite' pour installer",
      "Premi 'Avanti' per procedere con l'installazione",
      "Klikk 'Neste' for \xE5 installere",
      "Escolha 'Seguinte' para instalar",
      "Klicka 'N\xE4sta' f\xF6r att b\xF6rja installationen"}},
    {"SourceMissingText", SourceMissingText,
     {"Unable to find a source file",
      "No se encuentra un fichero de origen",
      "Impossible de trouver un fichier source",
      "Impossibile trovare il file di aggiornamento",
      "Klarer ikke \xE5 finne kilde filen",
      "Incapaz de encontrar um ficheiro de instala\xE7\xE3o",
      "Kan ej hitta k\xE4llfil"}},
    {"CorruptText", CorruptText,
     {"The demo file is corrupt",
      "El archivo de la demo est\xE1 da\xF1" "ado",
      "Le fichier de la version d\xE9mo est corrompu",
      "Il file di installazione del demo \xE8 alterato",
      "Demo filen er \xF8" "delagt",
      "O ficheiro de demonstra\xE7\xE3o est\xE1 corrompido",
      "Demo filen \xE4r skadad"}},
    {"FolderIntroText", FolderIntroText,
     {"The Fieldvane 00/01 Demo will be installed to the folder below. You may change the folder if you wish.",
      "La demo del Fieldvane 00/01 se instalar\xE1 en la carpeta indicada abajo. Puedes cambiar dicha carpeta si lo deseas.",
      "La version d\xE9mo de Fieldvane 00/01 va \xEAtre install\xE9" "e dans le dossier ci-dessous. Vous pouvez changer le nom du dossier \xE0 votre guise.",
      "Il Demo di Fieldvane 00/01 sar\xE0 installato nella cartella sottostante. Se desideri puoi cambiare la cartella d'installazione.",
      "Fieldvane 00/01 Demoen vil bli installert i katalogen nedenfor. Hvis \xF8nskelig kan du endre katalog",
      "A Demonstra\xE7\xE3o do Fieldvane 00/01 ser\xE1 instalada na pasta indicada. Pode mudar a pasta se desejar.",
      "Fieldvane 00/01 Demo kommer att installeras i nedanst\xE5" "ende mapp. Du kan byta mapp om du vill placera spelet n\xE5gon annanstans."}},
    {"FolderErrorText", FolderErrorText,
     {"Unable to create folder, please re-enter and try again",
      "No se puede crear la carpeta, por favor, vuelve a entrar e int\xE9ntalo de nuevo",
      "Cr\xE9" "ation du dossier impossible... veuillez v\xE9rifier le nom et r\xE9" "essayer",
      "Impossibile creare la cartella, prova di nuovo",
      "Klarer ikke \xE5 opprette katalogen, vennligst pr\xF8v igjen",
      "Incapaz de criar pasta: por favor reescreva e tente novamente",
      "Kan ej skapa mapp, skriv in namnet igen och f\xF6rs\xF6k p\xE5 nytt"}},
    {"ReadmeNameByLanguage", ReadmeNameByLanguage,
     {"readme_eng.txt",
      "readme_esp.txt",
      "readme_fra.txt",
      "readme_ita.txt",
      "readme_nor.txt",
      "readme_por.txt",
      "readme_sve.txt"}},
};

// Spells out a text for failure messages, where accented bytes may not show legibly: "\xE5t"
// becomes "E5 74 ". The text must not be null.
std::string hexBytes(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        // Exactly two digits, the space and the terminator; an unsigned byte never needs more than
        // two hex digits.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", *p);
        out += byte;
    }
    return out;
}

TEST(LanguageTables, EveryEntryByteForByte) {
    // Catches a table listed in AllTables but forgotten in Expected, or the reverse. Only the
    // counts are compared.
    ASSERT_EQ(std::size(Expected), AllTables.size());
    for (const ExpectedTable& table : Expected) {
        for (int language = 0; language < LanguageTableSize; ++language) {
            SCOPED_TRACE(std::string(table.name) + "[" + std::to_string(language) + "]");
            ASSERT_NE(table.entries[language], nullptr);
            // Wrapping both sides in std::string compares the contents; two plain char pointers
            // would be compared by address. The hex dumps are built only when the comparison
            // fails.
            EXPECT_EQ(std::string(table.entries[language]), std::string(table.expected[language]))
                << hexBytes(table.entries[language]) << "\n" << hexBytes(table.expected[language]);
        }
    }
}

// Here the pointers themselves are compared, so two equal texts stored at different addresses
// fail, even though they pass the byte-for-byte test.
TEST(LanguageTables, EqualTextsAreOneSharedString) {
    EXPECT_EQ(FinishButtonText[Spanish], FinishButtonText[Portuguese]);
    // Norwegian uses "Avslutt" on both buttons, so the sharing reaches across two tables and not
    // just across the languages of one.
    EXPECT_EQ(FinishButtonText[Norwegian], ExitButtonText[Norwegian]);
    EXPECT_EQ(FinishButtonText[Swedish], ExitButtonText[Swedish]);
    EXPECT_EQ(InstallingText[Spanish], InstallingText[Portuguese]);
    for (LanguageIndex language : {French, Italian, Norwegian, Swedish})
        EXPECT_EQ(WindowTitleText[English], WindowTitleText[language]) << language;
    // Different texts stay apart.
    EXPECT_NE(WindowTitleText[English], WindowTitleText[Spanish]);
    // Spanish and Portuguese are missing from the loop above because their titles are worded
    // differently.
    EXPECT_NE(WindowTitleText[English], WindowTitleText[Portuguese]);
    EXPECT_NE(FinishButtonText[English], ExitButtonText[English]);
}

// The build switch changes LanguageCount alone; the tables are expected to keep their full size
// either way.
TEST(LanguageTables, OfferedLanguagesFollowTheBuild) {
#ifdef FVSETUP_ALL_LANGUAGES
    EXPECT_EQ(LanguageCount, 7);
#else
    EXPECT_EQ(LanguageCount, 1);
#endif
    // Runs to LanguageTableSize and not to LanguageCount, so the entries beyond the offered
    // languages must be enabled too, even in a build that offers one.
    for (int language = 0; language < LanguageTableSize; ++language) EXPECT_TRUE(LanguageEnabled[language]);
}

}  // namespace
