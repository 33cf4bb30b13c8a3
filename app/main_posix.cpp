// Program entry on POSIX hosts: the command line is the arguments after the
// program's name, joined with single spaces, as the original platform hands
// it to the program.
#include <string>

#include "app/unattended.h"

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    static std::string kept;  // the runtime keeps a pointer to it
    kept = line;
    return startSetup(nullptr, kept.c_str());
}
