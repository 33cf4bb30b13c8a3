// The source folder the desktop install tests start the program from: the
// fonts, the loose files, the English readme and update.dat packed from them
// by the program itself; and the check of what an install left behind.
#pragma once

#include <string>
#include <vector>

#include "tests/desktop/x_session.h"

namespace desktop {

// The content of the loose file of an entry of the file table.
std::string looseContent(int entry);

// Fills `source` (made when missing) with the fonts from `fontFolder`, the
// loose files, `readme` as readme_eng.txt, and update.dat packed by
// `program -pack`. Returns "" or what failed.
std::string makeDemoSource(const std::string& program, const std::string& fontFolder, const std::string& source,
                           const std::string& readme);

// The installed files under `installed` (the host folder of the destination)
// whose bytes are not those they came from in `source`, or that are missing.
std::vector<std::string> filesDiffering(const std::string& source, const std::string& installed);

// `base` with drive C: at `scratch`/drive-c (made here) and the desktop's
// viewer standing in: an xdg-open that appends what it was asked to open to
// `scratch`/opened.
Environment installEnvironment(const Environment& base, const ScratchFolder& scratch);

}  // namespace desktop
