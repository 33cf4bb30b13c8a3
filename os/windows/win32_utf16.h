// The Windows back-end's text at the system's wide (UTF-16) calls: the
// program's paths and command line (UTF-8) and its own texts (Windows-1252)
// as UTF-16, and back. Plain code, so that it is tested on every host.
//
// Windows names are sequences of 16-bit units that need not be well-formed
// UTF-16: a lone surrogate is kept as its own three-byte form (as WTF-8
// writes it), so that every name the system gives comes back to it unchanged.
#pragma once

#include <cstddef>

namespace wide {

#ifdef _WIN32
using Unit = wchar_t;
static_assert(sizeof(wchar_t) == 2, "Windows' wide characters are UTF-16 units");
#else
using Unit = char16_t;
#endif

// UTF-8 (a lone surrogate in its three-byte form allowed) to NUL-terminated
// UTF-16 in `out` (`size` units). False when the text is malformed or does
// not fit whole: a path is never cut or guessed.
bool fromUtf8(const char* text, Unit* out, std::size_t size);

// NUL-terminated UTF-16 to NUL-terminated UTF-8 in `out` (`size` bytes).
// False when it does not fit whole.
bool toUtf8(const Unit* text, char* out, std::size_t size);

// The program's own Windows-1252 text as NUL-terminated UTF-16, cut at
// `size` - 1 units (one unit a byte); for captions and message boxes.
void fromWindows1252(const char* text, Unit* out, std::size_t size);

// The arguments of a Windows command line: what follows the program's name
// (in double quotes, or up to the first blank) and the blanks after it, as
// the C runtime hands a program its line.
const Unit* afterProgramName(const Unit* commandLine);

}  // namespace wide
