// fvpack: the distributor's tool for the package update.dat.
//
// It uses the installer's own code: the FileTable, the header reader and
// writer, packFiles and extractEntryFrom of files/package.cpp, through the
// host file services of os/linux/posix_host.cpp. Paths on its command line
// are host paths; it changes into the folders concerned and hands the core
// relative or drive-letter paths, as the installer does. On Windows the same
// code runs on the C runtime's file services, host paths being Windows paths.
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/package.h"
#include "platform/platform.h"
#include "tools/fvpack/package_listing.h"
#ifndef _WIN32
#include "tools/fvpack/medium.h"
#endif

namespace {

// main prints this text to standard output for a help request, and to standard error with exit
// status 1 when no command is given. The counts in it are typed by hand, while pack works from
// FileTableSize, so a change to the file table needs a change here too.
const char* const Usage =
    "usage: fvpack pack [FOLDER]\n"
    "       fvpack list [PACKAGE]\n"
    "       fvpack extract PACKAGE FOLDER\n"
    "       fvpack medium SOURCE OUT [--exe PATH] [--fonts DIR] [--linux PATH | --no-linux]\n"
    "       fvpack download SOURCE OUT [--exe PATH] [--fonts DIR] [--linux PATH]\n"
    "                       [--sign CERT KEY [--name NAME] [--url URL]] [--gpg-key ID]\n"
    "       fvpack --help\n"
    "\n"
    "Builds, lists and unpacks update.dat, the package of the Fieldvane 00/01\n"
    "demo setup, with the setup program's own file table and package code.\n"
    "\n"
    "  pack [FOLDER]     Builds FOLDER/update.dat (FOLDER defaults to the current\n"
    "                    folder) from the loose files there, as \"fvsetup -pack\"\n"
    "                    does: the 29 files of the file table, readme.txt excepted\n"
    "                    (each language's readme ships beside the package). A\n"
    "                    missing loose file or one of 2 GiB or more fails; an\n"
    "                    earlier update.dat is replaced only by a package written\n"
    "                    whole and flushed to the disk, and the folder is flushed\n"
    "                    after the rename before it reports success.\n"
    "  list [PACKAGE]    Prints every entry of PACKAGE (default update.dat): index,\n"
    "                    name, subfolder, payload length and offset; readme.txt is\n"
    "                    marked as not stored. Then tells whether the file's length\n"
    "                    matches its header: complete, cut short by N bytes, or N\n"
    "                    bytes beyond the last payload.\n"
    "  extract PACKAGE FOLDER\n"
    "                    Writes every stored entry of PACKAGE under FOLDER in its\n"
    "                    subfolder, creating FOLDER, FOLDER/data and FOLDER/qstart\n"
    "                    as needed, as the setup program installs them.\n"
    "  medium SOURCE OUT Makes the distribution medium from SOURCE, a folder of\n"
    "                    the demo's loose files (the 29 of the file table and\n"
    "                    readme_eng.txt; the other languages' readmes where there):\n"
    "                    the folder OUT with update.dat packed from them, the\n"
    "                    readmes, fvsetup.exe, the seven font files, autorun.inf,\n"
    "                    the Linux program fvsetup and SHA256SUMS (every other\n"
    "                    file's SHA-256, for sha256sum -c in OUT); OUT.iso, an\n"
    "                    ISO 9660 image of the same tree with Joliet and Rock\n"
    "                    Ridge names and the volume label FV00DEMO, made with\n"
    "                    xorriso; and OUT.iso.sha256 (sha256sum -c OUT.iso.sha256\n"
    "                    beside it). All of it is on the disk before it is\n"
    "                    reported made. A missing or unreadable loose file fails,\n"
    "                    and nothing is left at OUT, OUT.iso or OUT.iso.sha256;\n"
    "                    none of them may exist before.\n"
    "                    --exe PATH    the Windows program (default: fvsetup.exe\n"
    "                                  of build-windows/, which scripts/build-windows\n"
    "                                  makes beside this tool's build)\n"
    "                    --fonts DIR   the wizard's font files (default: the folder\n"
    "                                  fonts beside the Windows program)\n"
    "                    --linux PATH  the Linux program (default: the fvsetup-medium\n"
    "                                  of this tool's build, which needs only glibc;\n"
    "                                  left out when not built)\n"
    "                    --no-linux    no Linux program on the medium\n"
    "                    Not on Windows.\n"
    "  download SOURCE OUT\n"
    "                    One file to download for each system: OUT.exe (the\n"
    "                    Windows program) and OUT.run (the Linux program), each\n"
    "                    carrying after its own bytes a ZIP archive of stored\n"
    "                    members: update.dat packed from SOURCE, the readmes, the\n"
    "                    seven fonts and SHA256SUMS of them (unzip -l OUT.run\n"
    "                    lists them); and OUT.exe.sha256 and OUT.run.sha256 for\n"
    "                    sha256sum -c. The program installs from the files it\n"
    "                    carries, checked against SHA256SUMS before it writes.\n"
    "                    Options and failures as for medium (--linux is needed\n"
    "                    where this build makes no Linux program). Not on Windows.\n"
    "                    --sign CERT KEY  signs OUT.exe with Authenticode (PEM\n"
    "                                  files; osslsigncode, SHA-256) after the\n"
    "                                  files are carried; --name and --url give\n"
    "                                  the signature's description\n"
    "                    --gpg-key ID  writes OUT.run.asc, a detached signature\n"
    "                                  of OUT.run by gpg with that key\n"
    "\n"
    "Paths are host paths. Messages go to standard error. Exit status: 0 on\n"
    "success; 1 on any failure, for list also when the package is not complete\n"
    "(cut short, bytes beyond the last payload, a negative length in the header,\n"
    "or a file too short to hold the 120-byte header).\n";

// Returns 1, the exit status of a failed run, so that a caller can report and leave in one
// statement: return failure(...). The message needs no prefix and no line break of its own.
int failure(const std::string& message) {
    std::fprintf(stderr, "fvpack: %s\n", message.c_str());
    return 1;
}

// Reads errno at the moment of the call, so it belongs directly after the host call that failed,
// before anything else can set errno again.
std::string hostError() { return std::strerror(errno); }

#ifdef _WIN32
// A set of characters for find_last_of, not a string to match: on Windows either slash ends the
// folder part.
constexpr const char* HostSeparators = "/\\";
int makeHostFolder(const char* path) { return ::_mkdir(path); }
#else
constexpr const char* HostSeparators = "/";
// The umask still takes its bits from 0777. One level only is made, so a missing parent folder is
// an error.
int makeHostFolder(const char* path) { return ::mkdir(path, 0777); }
#endif

// Splits a host path into its folder ("." when none) and its last part.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    // "a/b/update.dat" gives "a/b" and "update.dat"; a bare "update.dat" gives "." and itself;
    // "a/" gives "a" and an empty name, which extract refuses.
    std::size_t slash = path.find_last_of(HostSeparators);
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        // With the only separator at position 0, as in "/update.dat", substr would give an empty
        // folder, which chdir can't enter; the root is named instead.
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// The current directory in drive-letter form without a trailing backslash,
// ready for "%s\%s" joins.
bool currentDrivePath(std::string& path) {
    char buffer[platform::CurrentDirectorySize];
    if (!platform::currentDirectory(buffer, sizeof buffer)) return false;
    path = buffer;
    // The root of a drive, such as "C:\", ends in a backslash. It becomes "C:", since the
    // subfolders joined to it begin with a backslash of their own.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return true;
}

// A null argument means the current folder. The process stays in the folder it enters, which is
// harmless because main returns straight after.
int pack(const char* folderArgument) {
    std::string folder = folderArgument ? folderArgument : ".";
    // packFiles takes no folder: it finds the loose files and puts update.dat in the current one,
    // so this step has to come first.
    if (::chdir(folder.c_str()) != 0) return failure("cannot enter " + folder + ": " + hostError());
    if (packFiles()) {
        struct stat info;
        // The name is relative to the folder just entered. When stat fails the size is shown as
        // -1, but the run still succeeds, as the package is already written.
        long long size = ::stat(PackageFileName, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
        // One less than the table's size, because the readme entry is in the table but not in the
        // package.
        std::printf("packed %d files into %s/%s (%lld bytes)\n", FileTableSize - 1, folder.c_str(), PackageFileName,
                    size);
        return 0;
    }
    // Tell why: the first loose file that can't be read or is too large.
    for (int i = 0; i < FileTableSize; ++i) {
        // The readme is not packed, so its absence can't be the reason for the failure.
        if (isReadmeEntry(i)) continue;
        std::FILE* loose = platform::openFile(FileTable[i].name, "rb");
        if (!loose) return failure(std::string("missing loose file ") + FileTable[i].name + " in " + folder);
        // The end position is the file's length: 2147483647 bytes pass, 2147483648 are too many. A
        // failed seek doesn't count as too large, and the search goes on to the next file.
        bool tooLarge = fseeko(loose, 0, SEEK_END) == 0 && ftello(loose) > INT32_MAX;
        std::fclose(loose);
        if (tooLarge) return failure(std::string(FileTable[i].name) + " in " + folder + " is 2 GiB or larger");
    }
    // Reached when each loose file could be opened and none was found too large, which leaves the
    // writing of the package as the likely cause.
    return failure("unable to write " + folder + "/" + PackageFileName +
                   " whole to the disk (an earlier package is left as it was, unless only the folder's flush after "
                   "the new one took its place failed)");
}

int list(const char* packageArgument) {
    return listPackage(packageArgument ? packageArgument : PackageFileName, stdout, stderr);
}

// The current folder moves from the start to the destination, to learn its full path, then back,
// then to the package's folder, where it stays. Targets are full drive-letter paths, so the last
// move doesn't affect them.
int extract(const std::string& package, const std::string& folder) {
    char start[4096];
    // Both arguments may be relative to this folder, so it is kept before the first move away from
    // it.
    if (!::getcwd(start, sizeof start)) return failure(std::string("cannot tell the current folder: ") + hostError());

    // The destination in drive-letter form, as the installer would name it.
    if (makeHostFolder(folder.c_str()) != 0 && errno != EEXIST) {
        return failure("cannot create " + folder + ": " + hostError());
    }
    // An existing name was let through above even if it is a plain file; entering it fails here.
    if (::chdir(folder.c_str()) != 0) return failure("cannot enter " + folder + ": " + hostError());
    std::string destination;
    if (!currentDrivePath(destination)) return failure(folder + " lies on no drive of the drive table");

    // The package by its name, from its own folder.
    std::string packageFolder, packageName;
    splitPath(package, packageFolder, packageName);
    // An empty name comes from a path that ends in a separator. A backslash can be part of a POSIX
    // file name, but the core's paths use it as the separator.
    if (packageName.empty() || packageName.find('\\') != std::string::npos) {
        return failure("unusable package name " + package);
    }
    // Going back to the start first makes a relative package folder count from where the tool was
    // started, not from the destination.
    if (::chdir(start) != 0 || ::chdir(packageFolder.c_str()) != 0) {
        return failure("cannot enter " + packageFolder + ": " + hostError());
    }
    // Relative to the folder just entered, so the current folder must not change again before the
    // last entry is extracted.
    std::string packagePath = "./" + packageName;
    // Opened once as a test, so that a package that can't be opened is reported as such, before
    // any subfolder is made.
    std::FILE* probe = platform::openFile(packagePath.c_str(), "rb");
    if (!probe) return failure("cannot open " + package);
    std::fclose(probe);

    // The subfolders of the table.
    for (int i = 0; i < FileTableSize; ++i) {
        std::string subfolder = FileTable[i].subfolder;
        // A lone backslash stands for the destination itself, which exists by now.
        if (subfolder == "\\") continue;
        // Table subfolders have a backslash at both ends: "\data\" becomes "\data", and with
        // destination "D:\out" the folder to make is "D:\out\data".
        subfolder.pop_back();
        std::string path = destination + subfolder;
        // Several entries can share a subfolder, and an earlier run may have made it, so one that
        // exists is no error.
        if (platform::makeDirectory(path.c_str()) != 0 && platform::lastError() != platform::ErrorExists) {
            return failure("cannot create " + folder + "/" + subfolder.substr(1));
        }
    }

    int extracted = 0;
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        // The subfolder brings both separators: "D:\out" + "\data\" + name, or "D:\out" + "\" +
        // name for an entry at the top.
        std::string target = destination + FileTable[i].subfolder + FileTable[i].name;
        bool sourceFault = false;
        // The index is the entry's place in the file table, with the readme counted, so it can run
        // ahead of extracted. The first failure ends the run; files of earlier entries are not
        // removed here.
        if (!extractEntryFrom(packagePath.c_str(), i, target.c_str(), sourceFault)) {
            // Set by extractEntryFrom when the package is at fault; otherwise the target could not
            // be written.
            if (sourceFault) {
                return failure(package + " is damaged or cut short at entry " + std::to_string(i) + " (" +
                               FileTable[i].name + ")");
            }
            return failure(std::string("cannot write ") + FileTable[i].name + " into " + folder);
        }
        ++extracted;
    }
    std::printf("extracted %d entries into %s (readme.txt is not stored in the package)\n", extracted,
                folder.c_str());
    return 0;
}

}  // namespace

// Picks the command from the first argument and returns its result as the exit status. Each
// command checks its own operands; only their number is checked here, and not for medium and
// download.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return 1;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    // argc counts the program and the command too: 2 means no folder was given, 3 means one was,
    // and more falls through to the error at the end.
    if (command == "pack" && argc <= 3) return pack(argc == 3 ? argv[2] : nullptr);
    if (command == "list" && argc <= 3) return list(argc == 3 ? argv[2] : nullptr);
    if (command == "extract" && argc == 4) return extract(argv[2], argv[3]);
#ifndef _WIN32
    // Skips the program and command names: for "fvpack medium SRC OUT", argc 4 becomes 2 and
    // argv[0] is SRC. Options make the count vary, so the callee's parser judges it.
    if (command == "medium") return makeMedium(argc - 2, argv + 2);
    if (command == "download") return makeDownload(argc - 2, argv + 2);
#endif
    // Also reached by a known command with the wrong number of operands, and on Windows by medium
    // and download.
    std::fprintf(stderr, "fvpack: unknown command or wrong arguments (see fvpack --help)\n");
    return 1;
}
