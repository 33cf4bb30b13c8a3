// Standard streams on POSIX hosts: terminals, files and pipes all take UTF-8.
#include <cstdio>

#include "platform/platform.h"

namespace platform {

void writeText(std::FILE* stream, const char* text) { std::fputs(text, stream); }

}  // namespace platform
