// The source folder the desktop install tests start the program from: the
// fonts, the loose files, the English readme and update.dat packed from them
// by the program itself; and the check of what an install left behind.
#pragma once

#include <string>

namespace desktop {

// The content of the loose file of an entry of the file table.
std::string looseContent(int entry);

// Fills `source` (made when missing) with the fonts from `fontFolder`, the
// loose files, `readme` as readme_eng.txt, and update.dat packed by
// `program -pack`. Returns "" or what failed.
std::string makeDemoSource(const std::string& program, const std::string& fontFolder, const std::string& source,
                           const std::string& readme);

// Where entry `entry` is installed under `installed` (the host folder of the
// destination), and where its bytes came from in `source`.
std::string installedPath(const std::string& installed, int entry);
std::string sourcePath(const std::string& source, int entry);

}  // namespace desktop
