// "fvpack medium": the distribution medium made from a folder of the demo's
// loose files, as a folder and as an ISO 9660 image (POSIX hosts only; the
// image is made by xorriso).
#pragma once

// The medium command with its arguments (argv after "medium"); the exit
// status of fvpack: 0 made, 1 failed (one "fvpack: ..." line on stderr, and
// nothing left at OUT or OUT.iso).
int makeMedium(int argc, char** argv);
