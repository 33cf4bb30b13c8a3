// "fvpack medium": the distribution medium made from a folder of the demo's
// loose files, as a folder and as an ISO 9660 image (POSIX hosts only; the
// image is made by xorriso).
#pragma once

// The medium command with its arguments (argv after "medium"); the exit
// status of fvpack: 0 made, 1 failed (one "fvpack: ..." line on stderr, and
// nothing left at OUT or OUT.iso).
int makeMedium(int argc, char** argv);

// "fvpack download SOURCE OUT": OUT.exe and OUT.run, the Windows and the
// Linux program each carrying the medium's files (update.dat packed from
// SOURCE, the readmes, the fonts and SHA256SUMS of them) as a ZIP archive
// appended to it, and OUT.exe.sha256 and OUT.run.sha256. Exit status as
// makeMedium's; nothing is left at OUT.* on failure.
int makeDownload(int argc, char** argv);
