// The exit status a parent process sees for exitProcess(-1): POSIX keeps the
// low byte of the code, Windows the whole 32-bit code.
#pragma once

#ifdef _WIN32
constexpr int ExitStatusOfMinusOne = -1;
#else
constexpr int ExitStatusOfMinusOne = 255;
#endif
