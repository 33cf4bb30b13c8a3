// Keyboard focus: the stops Tab walks through on a page, and the dotted ring
// that shows the focused one. The focus follows the page from its start, but
// nothing shows it and no key depends on it until Tab is first pressed.
#include <algorithm>

#include "app/installer_app.h"
#include "render/primitives.h"

namespace {

// The ring keeps one pixel clear of the two-pixel bevel; on boxes lower than
// the 20-pixel button row (the language buttons) it runs straight inside the
// bevel, where it stays clear of the caption's letters.
constexpr int16_t RingInset = 3;
constexpr int16_t LowRingInset = 2;
constexpr int16_t ButtonRowHeight = 20;

}  // namespace

bool isButton(const Widget* widget) {
    return widget != nullptr && widget->text[0] != '\0' &&
           (widget->kind == LanguageButton || widget->kind == PageButton || widget->kind == QuitButton);
}

bool takesFocus(const Widget* widget) { return isButton(widget) || (widget != nullptr && widget->kind == TextBox); }

int InstallerApp::slotsInReadingOrder(bool (*select)(const Widget*), int (&slots)[WidgetSlotCount]) const {
    int count = 0;
    for (int slot = 0; slot < WidgetSlotCount; ++slot)
        if (select(widgets[slot])) slots[count++] = slot;
    std::stable_sort(slots, slots + count, [this](int a, int b) {
        const Widget& wa = *widgets[a];
        const Widget& wb = *widgets[b];
        return wa.y != wb.y ? wa.y < wb.y : wa.x < wb.x;
    });
    return count;
}

void InstallerApp::resetFocus() {
    switch (state) {
    case FolderPage: focusSlot = FolderTextBoxSlot; break;
    case ReadyPage:
    case CompletedPage:
    case SourceErrorPage:
    case FolderErrorPage: focusSlot = RightButtonSlot; break;
    default: focusSlot = -1; break;  // Enter presses nothing there either
    }
}

void InstallerApp::moveFocus(bool forward) {
    focusShown = true;

    int stops[WidgetSlotCount];
    const int count = slotsInReadingOrder(takesFocus, stops);

    const int previous = focusSlot;
    const int* at = std::find(stops, stops + count, previous);
    if (count == 0) {
        focusSlot = -1;
    } else if (at == stops + count) {
        // From nothing: the first stop, or the last going backwards.
        focusSlot = static_cast<int16_t>(forward ? stops[0] : stops[count - 1]);
    } else {
        const int index = static_cast<int>(at - stops);
        focusSlot = static_cast<int16_t>(stops[(index + (forward ? 1 : count - 1)) % count]);
    }

    // Drawing a widget anew draws the ring too when it has the focus.
    if (previous >= 0 && previous != focusSlot) drawWidget(widgets[previous]);
    if (focusSlot >= 0) drawWidget(widgets[focusSlot]);
}

Widget* InstallerApp::focusedButton() {
    if (focusSlot < 0 || focusSlot >= WidgetSlotCount) return nullptr;
    Widget* widget = widgets[focusSlot];
    return isButton(widget) ? widget : nullptr;
}

void InstallerApp::drawFocusRing(const Widget* widget) {
    if (!focusShown || focusSlot < 0 || widget == nullptr || widgets[focusSlot] != widget || !takesFocus(widget))
        return;
    const int16_t inset = widget->height < ButtonRowHeight ? LowRingInset : RingInset;
    const int16_t left = static_cast<int16_t>(widget->x + inset);
    const int16_t top = static_cast<int16_t>(widget->y + inset);
    const int16_t right = static_cast<int16_t>(widget->x + widget->width - inset);
    const int16_t bottom = static_cast<int16_t>(widget->y + widget->height - inset);
    if (right < left || bottom < top) return;
    // Every other pixel, counted from the top-left corner.
    auto dot = [](int16_t x, int16_t y) { drawLine(x, y, x, y, LineSolid, DarkEdgeColour); };
    for (int16_t x = left; x <= right; ++x) {
        if ((x - left) % 2 == 0) dot(x, top);
        if ((x - left + bottom - top) % 2 == 0) dot(x, bottom);
    }
    for (int16_t y = static_cast<int16_t>(top + 1); y < bottom; ++y) {
        if ((y - top) % 2 == 0) dot(left, y);
        if ((right - left + y - top) % 2 == 0) dot(right, y);
    }
}
