// The headless program (fvsetup_headless) run as a process of its own, as an
// administrator or a user starts it: in the current folder, with arguments
// and an input script, its output and errors kept line by line.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch.h"

struct ProcessResult {
    int exitCode = -1;
    std::vector<std::string> output;  // lines of standard output
    std::vector<std::string> errors;  // lines of standard error
    bool presentedAFrame = false;     // a window was drawn
};

// Runs fvsetup_headless in the current folder with these arguments; its
// files go to the folder "harness" below the scratch folder's root. Should
// it open the wizard, the input script (FVSETUP_HEADLESS_INPUT) drives it;
// the default one ends it after a few frames with exit code 99.
ProcessResult runHeadless(ScratchFolder& folder, const std::vector<std::string>& arguments,
                          const std::string& script = "wait 20\nexit 99\n");
