// "fvpack medium SOURCE OUT": the medium's folder OUT, its image OUT.iso
// and the image's checksum OUT.iso.sha256.
//
// Everything is made in a hidden folder beside OUT (".OUT.fvpack-XXXXXX"):
// the loose files are copied there first (the copy is also the check that
// each can be read), update.dat is packed from that copy by the installer's
// own packFiles, the programs, fonts, readmes and autorun.inf are added,
// SHA256SUMS lists them all, and xorriso images the tree. Every file of the
// tree, the image and its checksum are flushed to stable storage, and their
// folders after them, before anything is renamed into place; the folder
// holding OUT is flushed after the renames, and only then is the medium
// reported made. Any failure removes the hidden folder, so nothing
// half-made is ever left at OUT.
#include "tools/fvpack/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/carried_files.h"
#include "files/package.h"
#include "files/sha256.h"
#include "platform/platform.h"
#include "render/fonts.h"
#include "wizard/language_tables.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* VolumeLabel = "FV00DEMO";
constexpr const char* DiscLabel = "Fieldvane 00/01 Demo";
constexpr const char* WindowsProgramName = "fvsetup.exe";
constexpr const char* LinuxProgramName = "fvsetup";
// The checksums of the medium's files, in the format sha256sum -c reads.
constexpr const char* ChecksumsName = "SHA256SUMS";

// Where scripts/build-windows puts the Windows program and its fonts, and the
// Linux program of the build fvpack belongs to ("" when it has none).
#ifndef FVPACK_WINDOWS_BUILD
#define FVPACK_WINDOWS_BUILD "build-windows"
#endif
#ifndef FVPACK_LINUX_PROGRAM
#define FVPACK_LINUX_PROGRAM ""
#endif

int failure(const std::string& message) {
    std::fprintf(stderr, "fvpack: %s\n", message.c_str());
    return 1;
}

std::string hostError(int error) { return std::strerror(error); }

struct Options {
    fs::path source, out;
    fs::path exe = fs::path(FVPACK_WINDOWS_BUILD) / WindowsProgramName;
    fs::path fonts;  // default: "fonts" beside the program
    fs::path linuxProgram = FVPACK_LINUX_PROGRAM;
    bool linuxNamed = false;  // --linux given: it must exist
    // fvpack download: Authenticode for OUT.exe, an OpenPGP signature for OUT.run.
    fs::path signCertificate, signKey;
    std::string signName, signUrl, gpgKey;
};

// "" when the arguments make sense, else what is wrong.
std::string parse(int argc, char** argv, Options& options, const char* command = "medium") {
    std::vector<std::string> operands;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool download = std::string(command) == "download";
        const bool takesValue = argument == "--exe" || argument == "--fonts" || argument == "--linux" ||
                                (download && (argument == "--name" || argument == "--url" || argument == "--gpg-key"));
        if (takesValue && i + 1 >= argc) return argument + " needs a value";
        if (download && argument == "--sign") {
            if (i + 2 >= argc) return "--sign needs CERT and KEY";
            options.signCertificate = argv[++i];
            options.signKey = argv[++i];
        } else if (download && argument == "--name") {
            options.signName = argv[++i];
        } else if (download && argument == "--url") {
            options.signUrl = argv[++i];
        } else if (download && argument == "--gpg-key") {
            options.gpgKey = argv[++i];
        } else if (argument == "--exe") {
            options.exe = argv[++i];
        } else if (argument == "--fonts") {
            options.fonts = argv[++i];
        } else if (argument == "--linux") {
            options.linuxProgram = argv[++i];
            options.linuxNamed = true;
        } else if (argument == "--no-linux") {
            options.linuxProgram.clear();
            options.linuxNamed = false;
        } else if (argument.rfind("--", 0) == 0) {
            return "unknown option " + argument;
        } else {
            operands.push_back(argument);
        }
    }
    if (operands.size() != 2) return std::string(command) + " needs SOURCE and OUT";
    options.source = operands[0];
    options.out = operands[1];
    while (options.out.has_relative_path() && !options.out.has_filename()) options.out = options.out.parent_path();
    if (!options.out.has_filename() || options.out.filename() == "." || options.out.filename() == "..") {
        return std::string("unusable ") + (std::string(command) == "medium" ? "medium folder " : "name ") + operands[1];
    }
    if (options.fonts.empty()) options.fonts = options.exe.parent_path() / "fonts";
    if (options.signCertificate.empty() && (!options.signName.empty() || !options.signUrl.empty()))
        return "--name and --url describe a signature: give --sign CERT KEY too";
    return "";
}

bool isReadableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// ---------------------------------------------------------------- on stable storage

// Waits until the file open at `descriptor` is on the disk, its data and
// its permissions (the medium's programs are made executable); a write-back
// that failed shows here.
bool flushDescriptor(int descriptor) {
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The same for a file another program wrote (the image): "" or the reason.
std::string flushHostFile(const fs::path& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return hostError(errno);
    const bool flushed = flushDescriptor(file);
    const int error = errno;
    ::close(file);
    return flushed ? "" : hostError(error);
}

// Waits until a folder's entries are on the disk: "" or the reason.
std::string flushHostFolder(const fs::path& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return hostError(errno);
    int error = 0;
    while (::fsync(folder) != 0) {
        if (errno == EINTR) continue;
        // A file system that has no flush of folders has nothing to wait for.
        if (errno != EINVAL && errno != EROFS) error = errno;
        break;
    }
    ::close(folder);
    return error == 0 ? "" : hostError(error);
}

// Flushes a stream the tool wrote, then closes it: "" or the reason.
std::string flushAndClose(std::FILE* out) {
    std::string reason;
    if (std::fflush(out) != 0 || !flushDescriptor(::fileno(out))) reason = hostError(errno);
    if (std::fclose(out) != 0 && reason.empty()) reason = hostError(errno);
    return reason;
}

// Copies a host file into a new file with the same permissions (or `mode`
// where that is given), flushed to the disk; "" on success, else the reason.
std::string copyHostFile(const fs::path& from, const fs::path& to, int mode = -1) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return hostError(errno);
    struct stat info;
    if (::fstat(in, &info) != 0) {
        const int error = errno;
        ::close(in);
        return hostError(error);
    }
    const mode_t made = mode >= 0 ? static_cast<mode_t>(mode) : info.st_mode & 07777;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, made);
    if (out < 0 || (mode >= 0 && ::fchmod(out, made) != 0)) {
        const int error = errno;
        if (out >= 0) ::close(out);
        ::close(in);
        return hostError(error);
    }
    // The system's copy where it offers one; plain reads and writes for what
    // it leaves (also a source that reports nothing at all: some files tell
    // no length to it).
    int error = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)) error = errno;
        break;
    }
    std::vector<char> block(1 << 16);
    while (error == 0) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        for (ssize_t written = 0; written < got && error == 0;) {
            const ssize_t w = ::write(out, block.data() + written, static_cast<std::size_t>(got - written));
            if (w < 0 && errno != EINTR) error = errno;
            if (w > 0) written += w;
        }
    }
    if (error == 0 && !flushDescriptor(out)) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    return error == 0 ? "" : hostError(error);
}

// ---------------------------------------------------------------- checksums

// The SHA-256 of a host file, as sha256sum prints it: "" or the reason.
std::string hashHostFile(const fs::path& path, std::string& hex) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return hostError(errno);
    Sha256 digest;
    sha256Begin(digest);
    std::vector<unsigned char> block(1 << 20);
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) sha256Add(digest, block.data(), got);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) return hostError(error ? error : EIO);
    unsigned char out[Sha256DigestSize];
    sha256Finish(digest, out);
    char text[Sha256HexSize];
    sha256Hex(out, text);
    hex = text;
    return "";
}

// One line of sha256sum's output for a file. A name with a backslash or a
// line break is written as sha256sum writes it: the line starts with a
// backslash, and those characters are escaped.
std::string checksumLine(const std::string& hex, const std::string& name) {
    std::string escaped;
    bool escapes = false;
    for (char c : name) {
        if (c == '\\' || c == '\n') {
            escaped += c == '\\' ? "\\\\" : "\\n";
            escapes = true;
        } else {
            escaped += c;
        }
    }
    return (escapes ? "\\" : "") + hex + "  " + escaped + "\n";
}

// Writes `lines` to a new file, flushed to the disk: "" or the reason.
std::string writeFlushed(const fs::path& path, const std::string& lines) {
    std::FILE* out = std::fopen(path.c_str(), "wbx");
    if (!out) return hostError(errno);
    if (std::fwrite(lines.data(), 1, lines.size(), out) != lines.size()) {
        const int error = errno;
        std::fclose(out);
        return hostError(error);
    }
    return flushAndClose(out);
}

// SHA256SUMS in the medium's folder: every file there, by name, in order.
std::string writeChecksums(const fs::path& tree) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(tree, error))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    if (error) return error.message();
    std::sort(names.begin(), names.end());
    std::string lines;
    for (const std::string& name : names) {
        std::string hex;
        const std::string problem = hashHostFile(tree / name, hex);
        if (!problem.empty()) return "cannot read " + name + ": " + problem;
        lines += checksumLine(hex, name);
    }
    return writeFlushed(tree / ChecksumsName, lines);
}

// Copies one file that the core opened (by its name in the current folder)
// into a host file; "" on success, else the reason, with `readFault` telling
// which side failed. `flush`: the copy is on the disk before it is closed.
std::string copyStream(std::FILE* in, const fs::path& to, bool& readFault, bool flush) {
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        readFault = false;
        return hostError(errno);
    }
    std::vector<char> block(1 << 16);
    std::string reason;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got > 0 && std::fwrite(block.data(), 1, got, out) != got) {
            readFault = false;
            reason = hostError(errno);
            break;
        }
        if (got < block.size()) {
            if (std::ferror(in)) {
                readFault = true;
                reason = hostError(errno ? errno : EIO);
            }
            break;
        }
    }
    if (flush && reason.empty() && (std::fflush(out) != 0 || !flushDescriptor(::fileno(out)))) {
        readFault = false;
        reason = hostError(errno);
    }
    if (std::fclose(out) != 0 && reason.empty()) {
        readFault = false;
        reason = hostError(errno);
    }
    return reason;
}

// Copies the file `name` of the current folder (found as the installer finds
// it, letter case aside) to `to` (flushed to the disk with `flush`). "" on
// success, else the message; a missing optional file is "" and sets `found`
// false.
std::string copyFromSource(const char* name, const fs::path& sourceFolder, const fs::path& to, bool optional,
                           bool flush, bool& found) {
    found = true;
    std::FILE* in = platform::openFile(name, "rb");
    if (!in) {
        const bool missing = platform::lastError() == platform::ErrorNoEntry;
        if (missing && optional) {
            found = false;
            return "";
        }
        if (missing) return std::string("missing loose file ") + name + " in " + sourceFolder.string();
        return std::string("cannot read loose file ") + name + " in " + sourceFolder.string() +
               " (a folder, or no permission)";
    }
    bool readFault = false;
    errno = 0;
    const std::string reason = copyStream(in, to, readFault, flush);
    std::fclose(in);
    if (reason.empty()) return "";
    if (readFault)
        return std::string("cannot read loose file ") + name + " in " + sourceFolder.string() + ": " + reason;
    return "cannot write " + to.string() + ": " + reason;
}

// Runs a tool (xorriso, osslsigncode, gpg: found on PATH) with its output in
// `log`; its exit status, 127 when it could not be started.
int runTool(const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return 127;
    if (child == 0) {
        std::FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out) ::dup2(::fileno(out), 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The last line xorriso wrote, for the failure message.
std::string lastLineOf(const fs::path& log) {
    std::FILE* in = std::fopen(log.c_str(), "r");
    if (!in) return "";
    std::string line, last;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
        } else if (!line.empty()) {
            last = line;
            line.clear();
        }
    }
    std::fclose(in);
    return line.empty() ? last : line;
}

// The hidden work folder beside OUT, removed with all it holds unless it was
// emptied into place.
class WorkFolder {
public:
    explicit WorkFolder(const fs::path& out) {
        std::string pattern = (out.parent_path() / ("." + out.filename().string() + ".fvpack-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~WorkFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Back to where fvpack started, whatever happens on the way.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper() : start_(fs::current_path(ignored_)) {}
    ~CurrentFolderKeeper() {
        if (!start_.empty()) fs::current_path(start_, ignored_);
    }
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    std::error_code ignored_;
    fs::path start_;
};

const char* const BuildHint = "build it with scripts/build-windows";

// The Windows program and the wizard's fonts, which both a medium and a
// download carry: what is missing, or "".
std::string missingProgramOrFont(const Options& options) {
    if (!isReadableFile(options.exe))
        return "no Windows program at " + options.exe.string() + ": " + BuildHint + " (or name it with --exe PATH)";
    for (const char* font : FontFiles) {
        if (!isReadableFile(options.fonts / font)) {
            return std::string("no font file ") + font + " in " + options.fonts.string() +
                   ": scripts/build-windows makes them in build-windows/fonts (or name the folder with --fonts DIR)";
        }
    }
    return "";
}

// The source folder's files as a medium and a download hold them: update.dat
// packed by the installer's own packer from copies of the loose files (made
// in `loose`, removed after) and every readme there is, both into `into`
// (the readmes flushed there when `flushReadmes`: the packer flushes the
// package itself). Leaves the current folder where it was only through the
// caller's CurrentFolderKeeper. A problem to report, or "".
std::string packSourceInto(const fs::path& source, const fs::path& loose, const fs::path& into, bool flushReadmes,
                           int& readmes) {
    readmes = 0;
    if (::chdir(source.c_str()) != 0) return "cannot enter " + source.string() + ": " + hostError(errno);
    bool found = true;
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        const std::string problem = copyFromSource(FileTable[i].name, source, loose / FileTable[i].name, false, false, found);
        if (!problem.empty()) return problem;
    }
    for (int language = 0; language < LanguageTableSize; ++language) {
        const char* readme = ReadmeNameByLanguage[language];
        const std::string problem = copyFromSource(readme, source, into / readme, language != 0, flushReadmes, found);
        if (!problem.empty()) return problem;
        readmes += found ? 1 : 0;
    }
    if (::chdir(loose.c_str()) != 0) return "cannot enter " + loose.string() + ": " + hostError(errno);
    if (!packFiles()) return "unable to pack update.dat from the loose files of " + source.string();
    std::error_code error;
    fs::rename(loose / PackageFileName, into / PackageFileName, error);
    if (error) return "cannot move update.dat into " + into.string() + ": " + error.message();
    fs::remove_all(loose, error);
    return "";
}

}  // namespace

int makeMedium(int argc, char** argv) {
    Options options;
    const std::string wrong = parse(argc, argv, options);
    if (!wrong.empty()) return failure(wrong + " (see fvpack --help)");

    std::error_code error;
    options.source = fs::absolute(options.source, error);
    options.out = fs::absolute(options.out, error);
    const fs::path image = options.out.string() + ".iso";
    const fs::path imageChecksum = image.string() + ".sha256";
    const std::string outName = options.out.string();

    if (!fs::is_directory(options.source, error)) return failure("no source folder " + options.source.string());
    for (const fs::path& made : {options.out, image, imageChecksum}) {
        if (fs::exists(fs::symlink_status(made, error))) {
            return failure(made.string() + " already exists: fvpack replaces nothing, remove it first");
        }
    }
    const std::string missing = missingProgramOrFont(options);
    if (!missing.empty()) return failure(missing);
    const bool withLinux =
        !options.linuxProgram.empty() && (options.linuxNamed || isReadableFile(options.linuxProgram));
    if (withLinux && !isReadableFile(options.linuxProgram)) {
        return failure("no Linux program at " + options.linuxProgram.string() +
                       ": build the fvsetup target (scripts/demo builds it), or leave it out with --no-linux");
    }

    WorkFolder work(options.out);
    if (work.path().empty()) return failure("cannot make a work folder beside " + outName + ": " + hostError(errno));
    const fs::path tree = work.path() / "medium";
    const fs::path loose = work.path() / "loose";
    if (!fs::create_directory(tree, error) || !fs::create_directory(loose, error)) {
        return failure("cannot make a folder in " + work.path().string() + ": " + error.message());
    }

    CurrentFolderKeeper keeper;
    // The readmes and the package, named as the installer looks them up.
    int readmes = 0;
    const std::string packed = packSourceInto(options.source, loose, tree, true, readmes);
    if (!packed.empty()) return failure(packed);

    // What runs the setup: the programs and the wizard's fonts.
    std::string problem = copyHostFile(options.exe, tree / WindowsProgramName);
    if (!problem.empty()) return failure("cannot copy " + options.exe.string() + ": " + problem);
    for (const char* font : FontFiles) {
        problem = copyHostFile(options.fonts / font, tree / font);
        if (!problem.empty()) return failure("cannot copy " + (options.fonts / font).string() + ": " + problem);
    }
    if (withLinux) {
        // Executable by all, whatever the umask.
        problem = copyHostFile(options.linuxProgram, tree / LinuxProgramName, 0755);
        if (!problem.empty()) return failure("cannot copy " + options.linuxProgram.string() + ": " + problem);
    }
    {
        const fs::path autorun = tree / "autorun.inf";
        std::FILE* out = std::fopen(autorun.c_str(), "wb");
        const bool written = out && std::fprintf(out, "[autorun]\r\nopen=%s\r\nicon=%s,0\r\nlabel=%s\r\n",
                                                 WindowsProgramName, WindowsProgramName, DiscLabel) > 0;
        if (!out || !written) {
            if (out) std::fclose(out);
            return failure("cannot write " + autorun.string() + ": " + hostError(errno));
        }
        problem = flushAndClose(out);
        if (!problem.empty()) return failure("cannot write " + autorun.string() + ": " + problem);
    }

    // The checksums of every file above, on the medium itself (and so in
    // its image), then the folder's entries on the disk.
    problem = writeChecksums(tree);
    if (!problem.empty()) return failure("cannot write " + (tree / ChecksumsName).string() + ": " + problem);
    problem = flushHostFolder(tree);
    if (!problem.empty()) return failure("cannot flush " + tree.string() + ": " + problem);

    // The image: ISO 9660 with Joliet and Rock Ridge names (-r: every file
    // readable by all and owned by no one in particular, programs kept
    // executable).
    const fs::path workImage = work.path() / "medium.iso";
    const fs::path log = work.path() / "xorriso.log";
    const int status = runTool(
        {"xorriso", "-as", "mkisofs", "-r", "-J", "-V", VolumeLabel, "-o", workImage.string(), tree.string()}, log);
    if (status == 127) return failure("cannot run xorriso: install Debian's xorriso (scripts/install-deps does)");
    if (status != 0) {
        return failure("xorriso failed (exit status " + std::to_string(status) + "): " + lastLineOf(log));
    }

    // The image on the disk, and its checksum beside it, named as it will be
    // (sha256sum -c OUT.iso.sha256, run in the folder holding both).
    problem = flushHostFile(workImage);
    if (!problem.empty()) return failure("cannot flush the image " + workImage.string() + ": " + problem);
    std::string imageHex;
    problem = hashHostFile(workImage, imageHex);
    if (!problem.empty()) return failure("cannot read the image " + workImage.string() + ": " + problem);
    const fs::path workChecksum = work.path() / "medium.iso.sha256";
    problem = writeFlushed(workChecksum, checksumLine(imageHex, image.filename().string()));
    if (!problem.empty()) return failure("cannot write " + workChecksum.string() + ": " + problem);
    problem = flushHostFolder(work.path());
    if (!problem.empty()) return failure("cannot flush " + work.path().string() + ": " + problem);

    // Into place: the image and its checksum first, so that a folder at OUT
    // always comes with them; then the names on the disk.
    std::error_code ignored;
    fs::rename(workImage, image, error);
    if (error) return failure("cannot move the image to " + image.string() + ": " + error.message());
    fs::rename(workChecksum, imageChecksum, error);
    if (error) {
        fs::remove(image, ignored);
        return failure("cannot move the image's checksum to " + imageChecksum.string() + ": " + error.message());
    }
    fs::rename(tree, options.out, error);
    if (error) {
        fs::remove(image, ignored);
        fs::remove(imageChecksum, ignored);
        return failure("cannot move the medium to " + outName + ": " + error.message());
    }
    problem = flushHostFolder(options.out.parent_path());
    if (!problem.empty()) {
        // Not on the disk is not made: nothing is left to look made.
        fs::remove_all(options.out, ignored);
        fs::remove(image, ignored);
        fs::remove(imageChecksum, ignored);
        return failure("cannot flush " + options.out.parent_path().string() + ": " + problem);
    }
    const auto imageSize = fs::file_size(image, error);
    std::printf(
        "made the medium %s (update.dat, %d readme%s, fvsetup.exe%s, 7 fonts, autorun.inf, %s) and %s "
        "(%llu bytes, volume %s) with %s\n",
        outName.c_str(), readmes, readmes == 1 ? "" : "s", withLinux ? ", fvsetup for Linux" : "", ChecksumsName,
        image.c_str(), static_cast<unsigned long long>(error ? 0 : imageSize), VolumeLabel, imageChecksum.c_str());
    return 0;
}

// ---------------------------------------------------------------- fvpack download

namespace {

// Writes `bytes` whole to the stream: "" or the reason.
std::string writeAll(std::FILE* out, const void* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, out) == count ? "" : hostError(errno ? errno : EIO);
}

// One carried member: its name, its host file, and what the archive says of it.
struct Member {
    std::string name;
    fs::path file;
    uint32_t crc = 0, size = 0, localOffset = 0;
};

// The program `program` with the members appended as a ZIP archive of
// stored members, at `to` (made new, flushed, `mode` its permissions):
// every offset counted from the start of the whole file, and the archive's
// comment of zero bytes making the file a multiple of CarriedAlignment
// long. "" or the reason.
std::string writeCarrying(const fs::path& program, std::vector<Member> members, const fs::path& to, int mode) {
    std::string problem = copyHostFile(program, to, mode);
    if (!problem.empty()) return "cannot copy " + program.string() + ": " + problem;
    std::FILE* out = std::fopen(to.c_str(), "ab");
    if (!out) return hostError(errno);
    std::error_code error;
    uint64_t at = fs::file_size(to, error);
    std::vector<unsigned char> bytes;
    for (Member& member : members) {
        bool readable = true;
        std::FILE* in = std::fopen(member.file.c_str(), "rb");
        bytes.clear();
        if (in) {
            unsigned char block[1 << 16];
            std::size_t got = 0;
            while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.insert(bytes.end(), block, block + got);
            readable = !std::ferror(in);
            std::fclose(in);
        }
        if (!in || !readable) {
            std::fclose(out);
            return "cannot read " + member.file.string();
        }
        if (bytes.size() > 0xFFFFFFFFu || at + bytes.size() > 0xFFFF0000u) {
            std::fclose(out);
            return member.name + " does not fit an archive of 4 GiB";
        }
        member.crc = crc32Add(0, bytes.data(), bytes.size());
        member.size = static_cast<uint32_t>(bytes.size());
        member.localOffset = static_cast<uint32_t>(at);
        const ZipLocalHeader local{ZipLocalSignature, ZipVersionStored, 0,           0,
                                   ZipDosTime,        ZipDosDate,       member.crc,  member.size,
                                   member.size,       static_cast<uint16_t>(member.name.size()), 0};
        unsigned char header[sizeof(ZipLocalHeader)];
        encodeZip(local, header);
        problem = writeAll(out, header, sizeof header);
        if (problem.empty()) problem = writeAll(out, member.name.data(), member.name.size());
        if (problem.empty()) problem = writeAll(out, bytes.data(), bytes.size());
        if (!problem.empty()) {
            std::fclose(out);
            return problem;
        }
        at += sizeof header + member.name.size() + bytes.size();
    }
    const uint64_t directoryOffset = at;
    for (const Member& member : members) {
        const ZipCentralHeader entry{ZipCentralSignature, ZipMadeBy,   ZipVersionStored, 0, 0, ZipDosTime, ZipDosDate,
                                     member.crc,          member.size, member.size, static_cast<uint16_t>(member.name.size()),
                                     0,                   0,           0,           0, 0, member.localOffset};
        unsigned char header[sizeof(ZipCentralHeader)];
        encodeZip(entry, header);
        problem = writeAll(out, header, sizeof header);
        if (problem.empty()) problem = writeAll(out, member.name.data(), member.name.size());
        if (!problem.empty()) {
            std::fclose(out);
            return problem;
        }
        at += sizeof header + member.name.size();
    }
    const uint64_t afterEnd = at + sizeof(ZipEndRecord);
    const uint16_t comment = static_cast<uint16_t>((CarriedAlignment - afterEnd % CarriedAlignment) % CarriedAlignment);
    const ZipEndRecord end{ZipEndSignature,
                           0,
                           0,
                           static_cast<uint16_t>(members.size()),
                           static_cast<uint16_t>(members.size()),
                           static_cast<uint32_t>(at - directoryOffset),
                           static_cast<uint32_t>(directoryOffset),
                           comment};
    unsigned char record[sizeof(ZipEndRecord)];
    encodeZip(end, record);
    const unsigned char zeros[CarriedAlignment] = {};
    problem = writeAll(out, record, sizeof record);
    if (problem.empty()) problem = writeAll(out, zeros, comment);
    if (!problem.empty()) {
        std::fclose(out);
        return problem;
    }
    return flushAndClose(out);
}

}  // namespace

int makeDownload(int argc, char** argv) {
    Options options;
    const std::string wrong = parse(argc, argv, options, "download");
    if (!wrong.empty()) return failure(wrong + " (see fvpack --help)");

    std::error_code error;
    options.source = fs::absolute(options.source, error);
    options.out = fs::absolute(options.out, error);
    // The tool works in other folders on its way: every path is taken from
    // where it was started.
    for (fs::path* path : {&options.exe, &options.fonts, &options.linuxProgram, &options.signCertificate, &options.signKey})
        if (!path->empty()) *path = fs::absolute(*path, error);
    const std::string outName = options.out.string();
    struct Made {
        fs::path program;
        const char* suffix;
        int mode;
    };
    if (!fs::is_directory(options.source, error)) return failure("no source folder " + options.source.string());
    const std::vector<Made> programs = {{options.exe, ".exe", 0644}, {options.linuxProgram, ".run", 0755}};
    for (const Made& made : programs) {
        for (const std::string& name : {outName + made.suffix, outName + made.suffix + ".sha256", outName + made.suffix + ".asc"}) {
            if (fs::exists(fs::symlink_status(name, error))) {
                return failure(name + " already exists: fvpack replaces nothing, remove it first");
            }
        }
    }
    const std::string missing = missingProgramOrFont(options);
    if (!missing.empty()) return failure(missing);
    if (options.linuxProgram.empty() || !isReadableFile(options.linuxProgram)) {
        return failure("no Linux program at " + options.linuxProgram.string() +
                       ": build the fvsetup target (scripts/demo builds it), or name it with --linux PATH");
    }

    WorkFolder work(options.out);
    if (work.path().empty()) return failure("cannot make a work folder beside " + outName + ": " + hostError(errno));
    const fs::path carried = work.path() / "carried";
    const fs::path loose = work.path() / "loose";
    if (!fs::create_directory(carried, error) || !fs::create_directory(loose, error)) {
        return failure("cannot make a folder in " + work.path().string() + ": " + error.message());
    }

    CurrentFolderKeeper keeper;
    int readmes = 0;
    const std::string packed = packSourceInto(options.source, loose, carried, false, readmes);
    if (!packed.empty()) return failure(packed);
    std::string problem;
    for (const char* font : FontFiles) {
        problem = copyHostFile(options.fonts / font, carried / font);
        if (!problem.empty()) return failure("cannot copy " + (options.fonts / font).string() + ": " + problem);
    }
    // The list of the carried files' digests, carried with them: the list
    // first, then the rest by name.
    problem = writeChecksums(carried);
    if (!problem.empty()) return failure("cannot write " + (carried / ChecksumsName).string() + ": " + problem);
    std::vector<Member> members{{ChecksumsName, carried / ChecksumsName}};
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(carried, error))
        if (entry.path().filename() != ChecksumsName) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) members.push_back({name, carried / name});

    // Each program with the files, and its checksum beside it, in the work
    // folder; then into place.
    std::vector<std::pair<fs::path, fs::path>> renames;
    for (const Made& made : programs) {
        const std::string name = options.out.filename().string() + made.suffix;
        const fs::path file = work.path() / name;
        problem = writeCarrying(made.program, members, file, made.mode);
        if (!problem.empty()) return failure("cannot write " + file.string() + ": " + problem);
        // Signed after the files are carried, so that the signature covers
        // them: Authenticode appends its certificate table after the archive.
        if (std::string(made.suffix) == ".exe" && !options.signCertificate.empty()) {
            const fs::path signedFile = file.string() + ".signed";
            std::vector<std::string> sign{"osslsigncode", "sign", "-certs", options.signCertificate.string(),
                                          "-key", options.signKey.string(), "-h", "sha256"};
            if (!options.signName.empty()) sign.insert(sign.end(), {"-n", options.signName});
            if (!options.signUrl.empty()) sign.insert(sign.end(), {"-i", options.signUrl});
            sign.insert(sign.end(), {"-in", file.string(), "-out", signedFile.string()});
            const fs::path log = work.path() / "osslsigncode.log";
            const int status = runTool(sign, log);
            if (status == 127) return failure("cannot run osslsigncode: install Debian's osslsigncode (scripts/install-deps does)");
            if (status != 0) return failure("osslsigncode could not sign " + name + ": " + lastLineOf(log));
            fs::rename(signedFile, file, error);
            if (error) return failure("cannot move the signed " + name + " into place: " + error.message());
            problem = flushHostFile(file);
            if (!problem.empty()) return failure("cannot flush " + file.string() + ": " + problem);
        }
        if (std::string(made.suffix) == ".run" && !options.gpgKey.empty()) {
            const fs::path signature = file.string() + ".asc";
            const fs::path log = work.path() / "gpg.log";
            const int status = runTool({"gpg", "--batch", "--yes", "--local-user", options.gpgKey, "--armor",
                                           "--detach-sign", "--output", signature.string(), file.string()},
                                          log);
            if (status == 127) return failure("cannot run gpg: install Debian's gnupg (scripts/install-deps does)");
            if (status != 0) return failure("gpg could not sign " + name + ": " + lastLineOf(log));
            problem = flushHostFile(signature);
            if (!problem.empty()) return failure("cannot flush " + signature.string() + ": " + problem);
            renames.push_back({signature, outName + made.suffix + ".asc"});
        }
        std::string hex;
        problem = hashHostFile(file, hex);
        if (!problem.empty()) return failure("cannot read " + file.string() + ": " + problem);
        const fs::path sum = work.path() / (name + ".sha256");
        problem = writeFlushed(sum, checksumLine(hex, name));
        if (!problem.empty()) return failure("cannot write " + sum.string() + ": " + problem);
        renames.push_back({file, outName + made.suffix});
        renames.push_back({sum, outName + made.suffix + ".sha256"});
    }
    problem = flushHostFolder(work.path());
    if (!problem.empty()) return failure("cannot flush " + work.path().string() + ": " + problem);
    std::vector<fs::path> placed;
    auto takeBack = [&placed]() {
        std::error_code ignored;
        for (const fs::path& path : placed) fs::remove(path, ignored);
    };
    for (const auto& [from, to] : renames) {
        fs::rename(from, to, error);
        if (error) {
            takeBack();
            return failure("cannot move " + from.string() + " to " + to.string() + ": " + error.message());
        }
        placed.push_back(to);
    }
    problem = flushHostFolder(options.out.parent_path());
    if (!problem.empty()) {
        takeBack();
        return failure("cannot flush " + options.out.parent_path().string() + ": " + problem);
    }
    std::printf("made %s.exe%s and %s.run, each carrying update.dat, %d readme%s, 7 fonts and %s, with %s.exe.sha256 and "
                "%s.run.sha256%s\n",
                outName.c_str(), options.signCertificate.empty() ? "" : " (signed)", outName.c_str(), readmes,
                readmes == 1 ? "" : "s", ChecksumsName, outName.c_str(), outName.c_str(),
                options.gpgKey.empty() ? "" : (" and " + outName + ".run.asc").c_str());
    return 0;
}
