// The wizard's look: background, title block and the current page's
// widgets. Laying out and drawing happen together; the slots, kinds and
// targets set here are also what update() acts on when a widget is clicked.
#include <cstdio>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "render/fonts.h"
#include "render/primitives.h"
#include "wizard/language_tables.h"

namespace {

constexpr int16_t ButtonWidth = 80;
constexpr int16_t ButtonHeight = 20;
constexpr int16_t FirstTextSlot = 5;  // pages 8 and 9 wrap their texts from here

// Where the panels and the button row go, from the buffer size and the
// title block's height.
struct PageGeometry {
    int16_t titleHeight;
    int16_t panelWidth;
    int16_t panelHeight;
    int16_t panelX;
    int16_t panelY;
    int16_t buttonRowY;
    int16_t leftButtonX;
    int16_t rightButtonX;
};

PageGeometry pageGeometry(int16_t width, int16_t height) {
    PageGeometry g{};
    g.titleHeight = static_cast<int16_t>(fontHeight(TitleFont) + fontHeight(VersionFont));
    g.panelWidth = static_cast<int16_t>((2 * width) / 3);
    g.panelHeight = static_cast<int16_t>((2 * (height - g.titleHeight)) / 3);
    g.panelX = static_cast<int16_t>((width - g.panelWidth) / 2);
    // Centred in the whole buffer, not in the part below the title.
    g.panelY = static_cast<int16_t>((height - g.panelHeight) / 2);
    g.buttonRowY = static_cast<int16_t>(g.panelY + g.panelHeight - 20);
    g.leftButtonX = static_cast<int16_t>(g.panelX + g.panelWidth - 180);
    g.rightButtonX = static_cast<int16_t>(g.panelX + g.panelWidth - 90);
    return g;
}

}  // namespace

void InstallerApp::redraw() {
    if (!graphicsReady()) return;
    // A window first shown minimised has no client area and its buffer no
    // pixels: nothing is laid out until a restore gives the buffer a size,
    // and the page then comes as at any start.
    if (bufferWidth() <= 0 || bufferHeight() <= 0) return;

    const int16_t width = bufferWidth();
    const int16_t height = bufferHeight();

    // Blue, darkening from the top row down.
    for (int16_t y = 0; y < height; ++y)
        drawLine(0, y, width, y, LineSolid, static_cast<uint16_t>(31 - (23 * y) / height));

    drawText(TitleX, 0, TitleFont, YellowColour, WindowTitleText[language]);
    drawText(TitleX, static_cast<int16_t>(fontHeight(TitleFont)), VersionFont, YellowColour, VersionText);

    const bool pageChanged = state != drawnState;
    if (pageChanged) {
        // A number of its own for every showing of a page, in the whole
        // process: what a screen reader took from one page never names a
        // node of another (accessible_tree.cpp).
        static uint32_t lastPageSerial = 0;
        pageSerial = ++lastPageSerial;
        for (int slot = 0; slot < WidgetSlotCount; ++slot) setSlot(slot, nullptr);
        setSlot(0, createWidget(static_cast<int16_t>(width - 100), static_cast<int16_t>(height - 40), ButtonWidth,
                                ButtonHeight, ExitButtonText[language], QuitButton, 0, 0));
        resetFocus();
    }

    const PageGeometry g = pageGeometry(width, height);

    // Creates a widget into a slot, releasing what was there; the result may
    // be none when memory ran out. A press still waiting for the next widget
    // pass (one an assistive technology asked for between frames) stays with
    // the slot when the same page is laid out again, as by a repaint.
    auto place = [this, pageChanged](int slot, int x, int y, int w, int h, const char* caption, WidgetKind kind,
                                     int32_t target = 0, uint16_t colour = 0) {
        const bool pressWaiting = !pageChanged && widgets[slot] != nullptr && widgets[slot]->forceClick;
        setSlot(slot, createWidget(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                                   static_cast<int16_t>(h), caption, kind, target, colour));
        if (pressWaiting && widgets[slot] != nullptr) widgets[slot]->forceClick = 1;
        return widgets[slot];
    };
    // Inert boxes keep a pressed flag, so they stay drawn sunken.
    auto sink = [](Widget* widget) {
        if (widget != nullptr) widget->pressed = 1;
    };
    auto commonFrame = [&] {
        place(1, g.panelX, g.panelY, g.panelWidth, g.panelHeight + 10, "", Panel);
        sink(place(2, g.panelX + 10, g.panelY + 10, g.panelWidth - 20, g.panelHeight - 40, "", Panel));
    };
    // A buffer resize can shorten a wrapped text; lines left from the longer
    // layout would otherwise stay on the page at their old places.
    auto emptyFrom = [this](int16_t slot) {
        for (int s = slot; s < WidgetSlotCount; ++s) setSlot(s, nullptr);
    };

    bool clickForced = false;
    switch (state) {
    case LanguagePage: {
        if (!pageChanged) break;
        int offered = 0;
        int32_t widest = 0;
        for (int i = 0; i < LanguageCount; ++i) {
            if (!LanguageEnabled[i]) continue;
            ++offered;
            const int32_t captionWidth = textWidth(VersionFont, InstallInLanguageText[i]);
            if (captionWidth > widest) widest = captionWidth;
        }
        const int32_t rowHeight = fontHeight(VersionFont);
        const int32_t buttonWidth = widest + 20;
        const int32_t buttonX = (width - buttonWidth) / 2;
        // The block of buttons centred below the title, then raised a little.
        const int32_t firstY = (height - rowHeight * offered - g.titleHeight) / 2 + g.titleHeight - 15;
        int k = 0;
        for (int i = 0; i < LanguageCount; ++i) {
            if (!LanguageEnabled[i]) continue;
            place(k + 1, buttonX, firstY + k * rowHeight, buttonWidth, rowHeight - 2, InstallInLanguageText[i],
                  LanguageButton, i);
            ++k;
        }
        // One language needs no choice: the button clicks itself at the next
        // poll and nothing of this page is ever shown.
        if (offered == 1 && widgets[1] != nullptr) {
            widgets[1]->forceClick = 1;
            clickForced = true;
        }
        break;
    }
    case FolderPage: {
        boxX = static_cast<int16_t>(g.panelX + 10);
        boxWidth = static_cast<int16_t>(g.panelWidth - 20);
        boxY = static_cast<int16_t>((height - g.titleHeight) / 2 + 40);
        // The bar is the caret. The widget keeps 199 characters of it, so a
        // folder text of full length shows without its bar.
        char caption[DestPathSize + 1];
        std::snprintf(caption, sizeof caption, "%s|", destPath);
        place(1, g.panelX, g.panelY, g.panelWidth, g.panelHeight + 10, "", Panel);
        sink(place(2, boxX, boxY, boxWidth, 25, caption, TextBox));
        place(3, g.rightButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, NextButtonText[language], PageButton,
              ReadyPage);
        setSlot(4, nullptr);
        int16_t slot = FirstTextSlot;
        int16_t y = static_cast<int16_t>(g.panelY + 10);
        wrapText(slot, boxX, y, boxWidth, FolderIntroText[language]);
        y = static_cast<int16_t>(y + WrapLinePitch);  // one empty line
        wrapText(slot, boxX, y, boxWidth, ContinueHintText[language]);
        emptyFrom(slot);
        break;
    }
    case ReadyPage:
        commonFrame();
        place(3, g.leftButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, BackButtonText[language], PageButton,
              FolderPage);
        place(4, g.rightButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, NextButtonText[language], PageButton,
              InstallingPage);
        place(5, g.panelX + 17, g.panelY + 15, g.panelWidth, 0, VersionLabelText[language], Label);
        place(6, g.panelX + 30, g.panelY + 32, g.panelWidth, 0, VersionText, Label, 0, BlueColour);
        place(7, g.panelX + 17, g.panelY + 66, g.panelWidth, 0, InstallHintText[language], Label);
        break;
    case InstallingPage:
        boxX = g.panelX;
        boxY = static_cast<int16_t>((height - g.titleHeight) / 2);
        boxWidth = g.panelWidth;
        place(1, boxX, boxY, boxWidth, 40, "", Panel);
        sink(place(ProgressTroughSlot, boxX + 10, boxY + 10, boxWidth - 20, 20, "", Panel));
        drawText(g.panelX, static_cast<int16_t>(boxY - InstallingTextRise), VersionFont, YellowColour,
                 InstallingText[language]);
        break;
    case CompletedPage:
        commonFrame();
        place(3, g.leftButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, BackButtonText[language], Panel);
        place(4, g.rightButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, FinishButtonText[language], QuitButton);
        place(5, g.panelX + 17, g.panelY + 15, g.panelWidth, 0, CompletedText[language], Label);
        break;
    case SourceErrorPage:
        commonFrame();
        place(3, g.leftButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, BackButtonText[language], Panel);
        place(4, g.rightButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, ExitButtonText[language], QuitButton);
        place(5, g.panelX + 17, g.panelY + 15, g.panelWidth, 0, SourceMissingText[language], Label);
        place(6, g.panelX + 17, g.panelY + 32, g.panelWidth, 0, CorruptText[language], Label);
        break;
    case FolderErrorPage: {
        commonFrame();
        place(3, g.leftButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, BackButtonText[language], PageButton,
              FolderPage);
        place(4, g.rightButtonX, g.buttonRowY, ButtonWidth, ButtonHeight, ExitButtonText[language], QuitButton);
        int16_t slot = FirstTextSlot;
        int16_t y = static_cast<int16_t>(g.panelY + 15);
        wrapText(slot, static_cast<int16_t>(g.panelX + 17), y, static_cast<int16_t>(g.panelWidth - 34),
                 FolderErrorText[language]);
        emptyFrom(slot);
        break;
    }
    default:
        break;
    }

    if (!clickForced)
        for (const Widget* widget : widgets)
            if (widget != nullptr) drawWidget(widget);

    drawnState = state;
}
