// Every text the wizard shows, per language, as Windows-1252 bytes.
#pragma once

#include <cstdint>

// Numbers the languages and declares the tables those numbers index, so the enum's order and the
// order of rows in each table must change together.
enum LanguageIndex : int32_t {
    English = 0,
    Spanish = 1,
    French = 2,
    Italian = 3,
    Norwegian = 4,
    Portuguese = 5,
    Swedish = 6,
};

// Rows in every table, whatever the build offers. LanguageCount must not exceed it, as page
// drawing indexes the tables up to that count.
constexpr int LanguageTableSize = 7;

#ifdef FVSETUP_ALL_LANGUAGES
constexpr int LanguageCount = 7;
#else
constexpr int LanguageCount = 1;  // English only: the language page answers itself
#endif
// A false entry drops that language's button; the remaining buttons close up but keep their own
// language numbers.
constexpr bool LanguageEnabled[LanguageTableSize] = {true, true, true, true, true, true, true};

using LanguageTable = const char* const[LanguageTableSize];

extern LanguageTable InstallInLanguageText;
extern LanguageTable BackButtonText;
extern LanguageTable NextButtonText;
extern LanguageTable FinishButtonText;
extern LanguageTable ExitButtonText;
extern LanguageTable WindowTitleText;
extern LanguageTable VersionLabelText;
extern LanguageTable InstallingText;
extern LanguageTable CompletedText;
extern LanguageTable ContinueHintText;
extern LanguageTable InstallHintText;
extern LanguageTable SourceMissingText;
extern LanguageTable CorruptText;
extern LanguageTable FolderIntroText;
extern LanguageTable FolderErrorText;
extern LanguageTable ReadmeNameByLanguage;
