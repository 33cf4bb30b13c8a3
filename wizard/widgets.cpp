#include <algorithm>
#include <cstring>

#include "app/installer_app.h"
#include "platform/platform.h"
#include "render/fonts.h"
#include "render/primitives.h"

Widget* InstallerApp::createWidget(int16_t x, int16_t y, int16_t width, int16_t height, const char* text,
                                   int16_t kind, int32_t target, uint16_t textColour) {
    auto* widget = static_cast<Widget*>(platform::allocateMemory(sizeof(Widget)));
    if (widget == nullptr) return nullptr;
    std::memset(widget, 0, sizeof(Widget));
    if (text != nullptr) {
        // Captions are cut to 199 characters; the record was zeroed above.
        const size_t length = std::min<size_t>(std::strlen(text), WidgetTextSize - 1);
        std::memcpy(widget->text, text, length);
    }
    widget->x = x;
    widget->y = y;
    widget->width = width;
    widget->height = height;
    widget->target = target;
    widget->kind = kind;
    widget->textColour = textColour;
    return widget;
}

void InstallerApp::drawWidget(const Widget* widget) {
    if (widget == nullptr) return;
    const Widget& w = *widget;
    int16_t textDy = static_cast<int16_t>((w.height - fontHeight(WidgetFont)) / 2 + 1);

    if (w.kind == Label) {
        drawText(w.x, w.y, WidgetFont, w.textColour, w.text);
        return;
    }

    const int16_t pressOffset = w.pressed ? 2 : 0;
    textDy = static_cast<int16_t>(textDy + pressOffset);

    const int16_t right = static_cast<int16_t>(w.x + w.width);
    const int16_t bottom = static_cast<int16_t>(w.y + w.height);
    drawRect(w.x, w.y, right, bottom, Fill, FaceColour, 0);

    if (w.text[0] != '\0') {
        const int32_t textW = textWidth(WidgetFont, w.text);
        const auto cx = static_cast<int16_t>(w.x + (w.width - textW) / 2 + pressOffset);
        const auto cy = static_cast<int16_t>(w.y + textDy);
        if (w.kind == Panel) {
            // Engraved: a highlight one pixel down-right, the shade over it.
            drawText(static_cast<int16_t>(cx + 1), static_cast<int16_t>(cy + 1), WidgetFont,
                     scaleColour(FaceColour, 166, false), w.text);
            drawText(cx, cy, WidgetFont, scaleColour(FaceColour, 66, false), w.text);
        } else {
            drawText(cx, cy, WidgetFont, w.textColour, w.text);
        }
    }

    // Lit from the top left; a pressed box swaps its light and dark edges.
    const uint16_t a = w.pressed ? DarkEdgeColour : LightEdgeColour;
    const uint16_t b = w.pressed ? LightEdgeColour : DarkEdgeColour;
    const int16_t x = w.x, y = w.y;
    const auto x1 = static_cast<int16_t>(x + 1), y1 = static_cast<int16_t>(y + 1);
    const auto rightIn = static_cast<int16_t>(right - 1), bottomIn = static_cast<int16_t>(bottom - 1);
    drawLine(x, y, right, y, LineSolid, a);
    drawLine(x, y, x, bottom, LineSolid, a);
    drawLine(x, bottom, right, bottom, LineSolid, b);
    drawLine(right, y, right, bottom, LineSolid, b);
    drawLine(x1, y1, rightIn, y1, LineSolid, a);
    drawLine(x1, y1, x1, bottomIn, LineSolid, a);
    drawLine(x1, bottomIn, rightIn, bottomIn, LineSolid, b);
    drawLine(rightIn, y1, rightIn, bottomIn, LineSolid, b);

    drawFocusRing(widget);
}

bool InstallerApp::pollWidget(Widget* widget) {
    if (widget == nullptr) return false;
    Widget& w = *widget;
    if (w.text[0] == '\0') return false;
    if (w.kind == Panel || w.kind == Label || w.kind == TextBox) return false;
    if (w.forceClick) {
        w.forceClick = 0;
        return true;
    }
    if (mouse == nullptr) return false;

    bool down = false;
    int16_t mx = 0, my = 0;
    mouse->getLeftButton(down);
    mouse->getPosition(mx, my);
    // Only changes of the button are followed, not the pointer's travels.
    if (down == static_cast<bool>(w.lastButton)) return false;
    w.lastButton = down;

    const bool inside = w.x < mx && mx < w.x + w.width && w.y < my && my < w.y + w.height;
    bool clicked = false;
    if (inside && down) {
        w.pressed = 1;
    } else if (inside) {
        clicked = w.pressed != 0;
        w.pressed = 0;
    } else {
        w.pressed = 0;
    }
    drawWidget(&w);
    return clicked;
}

void InstallerApp::wrapText(int16_t& slot, int16_t x, int16_t& y, int16_t width, const char* text) {
    if (text == nullptr || text[0] == '\0') return;

    // Lines that would need a slot past the last are dropped; the text is
    // still walked so that y and slot advance as if they had been stored.
    auto storeLine = [&](const char* line) {
        if (slot >= 0 && slot < WidgetSlotCount)
            setSlot(slot, createWidget(x, y, width, 0, line, Label, 0, 0));
        ++slot;
        y = static_cast<int16_t>(y + WrapLinePitch);
    };

    // A line holds at most WidgetTextSize - 1 characters: one that reaches
    // them while still narrower than the width is cut there as if it had
    // reached the width, so that no text is lost.
    constexpr int LineCapacity = WidgetTextSize - 1;
    char line[WidgetTextSize];
    int length = 0;
    const char* cursor = text;
    while (*cursor != '\0') {
        line[length++] = *cursor++;
        line[length] = '\0';
        const bool full = length == LineCapacity;
        if (!full && textWidth(WidgetFont, line) < width) continue;

        // Cut before the last space of the line; the partly gathered word
        // starts the next one. A line that is only a leading space and a
        // word ends before that space, empty.
        const char* lastSpace = std::strrchr(line, ' ');
        if (lastSpace != nullptr) {
            const int cut = static_cast<int>(lastSpace - line);
            const int carried = length - cut;  // the space and what follows it
            line[cut] = '\0';
            storeLine(line);
            cursor -= carried;
        } else if (!full) {
            // A single word wider than the line stays whole on a line of its
            // own, broken at the next space of the text or where the line is
            // full.
            while (*cursor != '\0' && *cursor != ' ' && length < LineCapacity) line[length++] = *cursor++;
            line[length] = '\0';
            storeLine(line);
        } else {
            storeLine(line);  // a word of a whole line: the rest goes on the next
        }
        while (*cursor == ' ') ++cursor;
        length = 0;
        line[0] = '\0';
    }
    if (length > 0) storeLine(line);
}
