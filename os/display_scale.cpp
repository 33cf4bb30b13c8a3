#include "os/display_scale.h"

namespace display {

int requestedScale(const char* value) {
    if (value == nullptr || value[0] < '1' || value[0] > '0' + MaxScale || value[1] != '\0') return 0;
    return value[0] - '0';
}

int chooseScale(const char* requested, float dpi, int workWidth, int workHeight, int outerWidth, int outerHeight) {
    if (const int asked = requestedScale(requested)) return asked;
    int scale = dpi > 0 ? static_cast<int>(dpi / BaseDpi) : 1;
    if (scale > MaxScale) scale = MaxScale;
    while (scale > 1 && (scale * outerWidth > workWidth || scale * outerHeight > workHeight)) --scale;
    return scale < 1 ? 1 : scale;
}

}  // namespace display
