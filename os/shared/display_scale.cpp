#include "os/shared/display_scale.h"

namespace display {

int requestedScale(const char* value) {
    if (value == nullptr || value[0] < '1' || value[0] > '0' + MaxScale || value[1] != '\0') return 0;
    return value[0] - '0';
}

int chooseScale(const char* requested, float dpi, int workWidth, int workHeight, int frameWidth, int frameHeight) {
    if (const int asked = requestedScale(requested)) return asked;
    // The nearest whole number; dpi is far below where the sum could
    // overflow once capped.
    const float asked = dpi > 0 ? dpi / BaseDpi : 1;
    int scale = asked >= MaxScale ? MaxScale : static_cast<int>(asked + 0.5f);
    while (scale > 1 &&
           (scale * PictureWidth + frameWidth > workWidth || scale * PictureHeight + frameHeight > workHeight))
        --scale;
    return scale < 1 ? 1 : scale;
}

int positionOnScreen(int position, int outer, int frame, int workOnScreen, int workSeen, int scale) {
    const int centredSeen = (workSeen - outer) / 2;
    const int centredOnScreen = (workOnScreen - outerOnScreen(outer, frame, scale)) / 2;
    return centredOnScreen + scale * (position - centredSeen);
}

}  // namespace display
