// The wizard's widgets: bevelled boxes, text lines, the text box and the
// buttons, all one record.
#pragma once

#include <cstdint>

enum WidgetKind : int16_t {
    TextBox = -2,
    Label = -1,
    Panel = 0,
    LanguageButton = 1,
    PageButton = 2,
    QuitButton = 3,
};

constexpr int WidgetTextSize = 200;

// A box covers x to x + width and y to y + height, both ends included.
struct Widget {
    char text[WidgetTextSize];  // Windows-1252, at most 199 characters
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int32_t target;  // PageButton: page; LanguageButton: language; else 0
    int16_t kind;    // WidgetKind
    uint8_t pressed;
    uint8_t lastButton;
    uint8_t forceClick;
    uint16_t textColour;
};

// Box colours, Rgb555.
constexpr uint16_t FaceColour = 0x6739;
constexpr uint16_t LightEdgeColour = 0x7fff;
constexpr uint16_t DarkEdgeColour = 0x2108;
constexpr int WidgetFont = 1;
constexpr int16_t WrapLinePitch = 17;

// The clickable kinds, with a caption (wizard/focus.cpp).
bool isButton(const Widget* widget);
// What Tab stops at: the buttons, and the folder page's text box.
bool takesFocus(const Widget* widget);
