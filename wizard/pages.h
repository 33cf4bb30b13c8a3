// Page numbers of the wizard.
#pragma once

#include <cstdint>

enum PageState : int16_t {
    LanguagePage = 0,
    ReadyPage = 2,
    InstallingPage = 3,
    CompletedPage = 4,
    SourceErrorPage = 5,
    FolderPage = 8,
    FolderErrorPage = 9,
};

constexpr int WidgetSlotCount = 10;
constexpr int FolderTextBoxSlot = 2;
constexpr int ProgressTroughSlot = 2;  // page 3: the sunken box the bar fills
constexpr int RightButtonSlot = 4;  // pages 2, 4, 5 and 9; Enter presses it
constexpr int TitleFont = 5;
constexpr int VersionFont = 2;
constexpr uint16_t YellowColour = 0xffe0;
constexpr uint16_t BlueColour = 31;
constexpr const char* VersionText = "Version 3.81 (ENG)";
constexpr int16_t TitleX = 10;              // the title block's left edge; the title on row 0
constexpr int16_t InstallingTextRise = 40;  // "Installing..." stands this far above the progress frame
