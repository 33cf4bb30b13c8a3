// Program entry on POSIX hosts: the command line is the arguments after the
// program's name, joined as launchers on the original platform join an
// argument list into its one command line (CreateProcess-style quoting), so
// that the line reads the same whichever system started the program: an
// argument with a space or a tab, or an empty one, stands in double quotes;
// a quote inside is written \" and the backslashes in front of a quote,
// the closing one included, are doubled. Other arguments stand as they are.
#include <string>

#include "app/unattended.h"

namespace {

void appendArgument(std::string& line, const std::string& argument) {
    const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    if (quoted) line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = 2 * backslashes + 1;
        line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(quoted ? 2 * backslashes : backslashes, '\\');
    if (quoted) line += '"';
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        appendArgument(line, argv[i]);
    }
    static std::string kept;  // the runtime keeps a pointer to it
    kept = line;
    return startSetup(nullptr, kept.c_str());
}
