// The PNG writer of builds without libpng (the Windows cross build's test
// programs): no picture is written, and the caller is told so.
#include "os/headless/headless_png_file.h"

bool writePng555(const std::string&, const uint16_t*, int, int, int) { return false; }
