// Letter case in file names, as the POSIX file services match an existing
// name (os/linux/posix_host.cpp): the original platform's file systems find a
// file whatever the case of its letters, and a tree copied from there keeps
// the case it was written in.
#pragma once

#include <cstdint>

namespace lettercase {

// The capital of a small letter by Unicode's simple case mapping, for the
// scripts the program's users write folder names in: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters of East
// Asian text. Every other character stays as it is, and no letter maps into
// ASCII (the dotless i and the long s stay apart from i and s), so ASCII
// names match exactly as they always have.
uint32_t capitalOf(uint32_t code);

// Whether two NUL-terminated UTF-8 names differ at most in letter case.
// A byte that starts no UTF-8 character compares as itself. Names are not
// normalised: a letter with its accent as a separate mark is another name.
bool sameIgnoringCase(const char* a, const char* b);

}  // namespace lettercase
