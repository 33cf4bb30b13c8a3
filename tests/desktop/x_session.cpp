/*
 * Starts programs under test as child processes and brings up a private X display for them, then
 * drives and inspects their windows by running command-line X tools and parsing what they print.
 * Processes go through spawn, which sends output to files in a scratch folder; Child and
 * runCommand wrap it, and XSession uses it directly for its server and window manager. Waiting is
 * done by polling with eventually, apart from the server's start, which is awaited on a pipe under
 * the same time limit. An XSession has to be built without a failure before its other methods mean
 * anything, since they run their tools with the display number found in the constructor. Keys
 * should be bound before the program under test starts, because it may read the keyboard only
 * once.
 */
#include "tests/desktop/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/text_encoding.h"

// POSIX defines this variable but leaves its declaration to the program that uses it.
extern char** environ;

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;
// With a patience of 20 seconds this allows about a thousand checks before a wait gives up.
constexpr std::chrono::milliseconds PollInterval{20};

// Tests for an executable file in each folder of PATH, in order, and falls back to a short fixed
// list when PATH is not set.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The pointers borrow the strings' own buffers, so the strings must outlive the result and stay
// unchanged. The null pointer at the end is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts a program in a process group of its own (so that it can be ended
// with whatever it started), with standard input from /dev/null.
pid_t spawn(const std::vector<std::string>& arguments, const Environment& environment,
            const std::string& workingFolder, const std::string& outputFile, const std::string& errorFile,
            int keepOpen = -1) {
    // execve wants writable char pointers, so the arguments and environment are copied. This
    // happens before the fork, so the child finds them ready.
    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environmentCopy = environment.entries();
    std::vector<char*> argv = pointersTo(argumentCopy);
    std::vector<char*> envp = pointersTo(environmentCopy);
    // The child searches PATH as it will see it.
    std::string searchPath = "/usr/local/bin:/usr/bin:/bin";
    // The five characters of "PATH=" are cut off, so "PATH=/opt/bin:/bin" gives "/opt/bin:/bin".
    for (const std::string& entry : environmentCopy)
        if (entry.rfind("PATH=", 0) == 0) searchPath = entry.substr(5);

    const pid_t pid = fork();
    // The parent returns at once, with -1 if the fork failed. It does not learn here whether the
    // program could be started: that shows only later, as exit code 126 or 127.
    if (pid != 0) return pid;
    // The new group's number equals the child's pid, which is what lets endGroup address the whole
    // group as -pid.
    setpgid(0, 0);
    // A test killed for taking too long leaves no X server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int input = open("/dev/null", O_RDONLY);
    // The output files are opened before the change of folder, so a relative path still counts
    // from the parent's folder. Truncating them drops the output of an earlier run.
    const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || errors < 0) _exit(126);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
    // Descriptors inherited from the test process are closed from 3 to 255, so that the program
    // does not hold on to pipes or files that are not its own. The one exception is keepOpen,
    // which the X server needs to report its display number.
    for (int fd = STDERR_FILENO + 1; fd < 256; ++fd)
        if (fd != keepOpen) close(fd);
    std::stringstream folders(searchPath);
    std::string folder;
    // A name with a slash is used as it stands, and because the folder has already changed, a
    // relative one counts from workingFolder.
    if (arguments[0].find('/') != std::string::npos) {
        execve(argv[0], argv.data(), envp.data());
    } else {
        // execve returns only when it fails, so reaching the next turn of the loop means that this
        // folder did not hold a program that could be started.
        while (std::getline(folders, folder, ':')) {
            const std::string candidate = folder + "/" + arguments[0];
            execve(candidate.c_str(), argv.data(), envp.data());
        }
    }
    // _exit rather than exit, because the child has a copy of the parent's exit handlers and
    // unwritten stdio buffers, which must not run or be flushed twice. A shell also reports 127
    // for a command it cannot find.
    _exit(127);
}

// Ends a process group: politely, then not.
void endGroup(pid_t pid) {
    // A pid of -1 marks a program that was never started. Without this check kill would get 1 and
    // signal the init process, and a pid of 0 would signal the test's own group.
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its pid once it has ended, and -1 when
    // there is nothing to wait for. Both of the latter stop the waiting.
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) != 0; });
    if (!ended) {
        kill(-pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait may block; it collects the child so
        // that no zombie remains.
        waitpid(pid, &status, 0);
    }
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
// fieldsOf differs here, as it counts an empty last field.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

}  // namespace

bool xvfbInstalled() { return onPath("Xvfb"); }

// The condition is tested before the clock, so it is tried at least once, and once more after the
// last sleep. A slow condition is not interrupted, so a call can last longer than the patience.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + Patience;
    while (true) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

// ---------------------------------------------------------------- Environment

Environment::Environment() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Only the first equals sign separates, so "A=b=c" becomes the name "A" with the value
        // "b=c".
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) values_[text.substr(0, equals)] = text.substr(equals + 1);
    }
}

void Environment::set(const std::string& name, const std::string& value) { values_[name] = value; }

void Environment::unset(const std::string& name) { values_.erase(name); }

void Environment::withoutDisplay() {
    unset("DISPLAY");
    unset("WAYLAND_DISPLAY");
    unset("SDL_VIDEODRIVER");
}

std::vector<std::string> Environment::entries() const {
    std::vector<std::string> result;
    // The map holds each name once, so a value that was set replaces the inherited one instead of
    // standing beside it.
    for (const auto& [name, value] : values_) result.push_back(name + "=" + value);
    return result;
}

// ---------------------------------------------------------------- files

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the chosen name over the X characters, which is why the string is not const.
    // On failure path_ stays empty, which the XSession constructor tests for and the destructor
    // respects.
    std::string pattern = (std::filesystem::temp_directory_path() / "fvdesktop-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code reports failure without throwing, as an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as empty text, so callers cannot tell a missing file from an
// empty one.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text, bool executable) {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the mode changes and before anything can run the file.
    std::ofstream(path, std::ios::binary) << text;
    if (executable) chmod(path.c_str(), 0755);
}

// ---------------------------------------------------------------- Child

Child::Child(const std::vector<std::string>& arguments, const Environment& environment,
             const std::string& workingFolder) {
    pid_ = spawn(arguments, environment, workingFolder, folder_.file("stdout"), folder_.file("stderr"));
}

Child::~Child() {
    // After the child has been reaped its pid may belong to another process, so it must not be
    // signalled again. The output folder is a member and goes only after this body has ended the
    // program.
    if (pid_ > 0 && !reaped_) endGroup(pid_);
}

std::string Child::output() const { return readFile(folder_.file("stdout")); }

std::string Child::errors() const { return readFile(folder_.file("stderr")); }

std::vector<std::string> Child::outputLines() const { return linesOf(output()); }

bool Child::waitForLine(const std::string& line) const {
    // The output file is read again from its start on each poll, so a line written before the call
    // counts too.
    return eventually([&] {
        for (const std::string& seen : outputLines())
            if (seen == line) return true;
        return false;
    });
}

bool Child::running() {
    if (reaped_ || pid_ <= 0) return false;
    // waitpid hands out the exit status only once. It is kept in status_, and reaped_ stops later
    // calls from asking again.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

std::optional<int> Child::waitForExit() {
    if (pid_ <= 0) return std::nullopt;
    // running() does the reaping, so the status is filled in once this wait succeeds. A program
    // that outlasts the patience is left running for the destructor to end.
    eventually([&] { return !running(); });
    if (!reaped_ || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

CommandResult runCommand(const std::vector<std::string>& arguments, const Environment& environment) {
    Child child(arguments, environment);
    CommandResult result;
    if (const std::optional<int> code = child.waitForExit()) result.exitCode = *code;
    // The output has to be read while the Child lives, since its folder goes with it. After a
    // timeout this gives whatever was written so far, with the exit code still -1.
    result.output = child.output();
    return result;
}

Image::Colour Image::at(int x, int y) const {
    // Rows are stored one after another without padding: in a picture 4 pixels wide, the pixel at
    // 1,2 starts at (2 * 4 + 1) * 3 = 27. Nothing checks the range, so x and y must lie inside the
    // picture.
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
    return Colour{rgb[offset], rgb[offset + 1], rgb[offset + 2]};
}

std::optional<Image> readPortablePixmap(const std::string& data) {
    std::istringstream header(data);
    std::string magic;
    Image image;
    int maximum = 0;
    // Only the binary form with one byte a channel is accepted, because the pixel bytes are copied
    // unscaled.
    if (!(header >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    // Exactly one byte is skipped, as the first pixel may itself have the value of a white-space
    // character. For "P6\n2 1\n255\n" the header reading stops at 10, the pixels start at 11 and
    // take 6 bytes, so at least 17 bytes are needed.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;  // one white-space byte
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
    if (data.size() < start + size) return std::nullopt;
    image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                     data.begin() + static_cast<std::ptrdiff_t>(start + size));
    return image;
}

std::optional<Image> readImage(const std::string& path) {
    ScratchFolder scratch;
    const std::string converted = scratch.file("image.ppm");
    Environment environment;
    // ImageMagick's convert turns the file into the one format readPortablePixmap understands; the
    // depth of 8 gives the maximum of 255 that it insists on.
    if (runCommand({"convert", path, "-depth", "8", "ppm:" + converted}, environment).exitCode != 0)
        return std::nullopt;
    return readPortablePixmap(readFile(converted));
}

Image enlarged(const Image& picture, int n) {
    Image big;
    big.width = picture.width * n;
    big.height = picture.height * n;
    big.rgb.resize(static_cast<std::size_t>(big.width) * big.height * 3);
    // Integer division maps each target pixel back to its source: with n = 2, columns 4 and 5 both
    // take column 2.
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            for (int c = 0; c < 3; ++c)
                big.rgb[(static_cast<std::size_t>(y) * big.width + x) * 3 + c] =
                    picture.rgb[(static_cast<std::size_t>(y / n) * picture.width + x / n) * 3 + c];
    return big;
}

std::string differenceAt5Bits(const Image& seen, const Image& wanted) {
    if (seen.width != wanted.width || seen.height != wanted.height)
        return "size " + std::to_string(seen.width) + "x" + std::to_string(seen.height) + ", not " +
               std::to_string(wanted.width) + "x" + std::to_string(wanted.height);
    // Shifting by 3 keeps the upper 5 bits of a channel: 200 and 207 both become 25 and count as
    // equal, while 208 becomes 26 and differs.
    for (std::size_t i = 0; i < seen.rgb.size(); ++i)
        if ((seen.rgb[i] >> 3) != (wanted.rgb[i] >> 3)) {
            // Three bytes make a pixel, so byte 7 belongs to pixel 2, which in a picture 2 pixels
            // wide is reported as 0,1.
            const std::size_t pixel = i / 3;
            return "pixel " + std::to_string(pixel % seen.width) + "," + std::to_string(pixel / seen.width);
        }
    return "";
}

std::vector<std::string> fieldsOf(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    // getline reports no field after a final separator, so it is added here: "a,,b," gives "a",
    // "", "b" and "". An empty line gives no fields at all.
    if (!line.empty() && line.back() == separator) fields.push_back("");
    return fields;
}

std::string windowId(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// ---------------------------------------------------------------- XSession

XSession::XSession(const std::string& screen) {
    // On each early return the pids not yet assigned are still -1, which endGroup skips in the
    // destructor.
    if (folder_.path().empty()) {
        failure_ = "no scratch folder";
        return;
    }
    int serverReady[2];
    if (pipe(serverReady) != 0) {
        failure_ = "no pipe";
        return;
    }
    // Xvfb picks a free display and writes its number when it accepts
    // connections.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(serverReady[1]), "-screen", "0", screen, "-nolisten",
                     "tcp", "-noreset"},
                    Environment(), "", folder_.file("xvfb.out"), folder_.file("xvfb.err"), serverReady[1]);
    // The parent must give up its copy of the writing end. Otherwise the pipe would stay open
    // after a failed server start, and read would never report the end.
    close(serverReady[1]);
    std::string number;
    pollfd waiting{serverReady[0], POLLIN, 0};
    const auto deadline = Clock::now() + Patience;
    // The number may arrive in pieces, so only the newline shows that it is complete. The short
    // poll timeout brings the loop back to the deadline check.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (poll(&waiting, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t got = read(serverReady[0], buffer, sizeof buffer);
        // Zero bytes mean that the writing end is closed, so no number can follow and waiting on
        // would be useless.
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(serverReady[0]);
    if (number.find('\n') == std::string::npos) {
        failure_ = "Xvfb did not start: " + readFile(folder_.file("xvfb.err"));
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));

    // Openbox claims the screen before it handles requests; a window mapped
    // in between is never managed. It runs the startup command when ready.
    const std::string readyFile = folder_.file("openbox.ready");
    windowManager_ = spawn({"openbox", "--sm-disable", "--startup", "touch '" + readyFile + "'"}, environment(), "",
                           folder_.file("openbox.out"), folder_.file("openbox.err"));
    if (!eventually([&] { return access(readyFile.c_str(), F_OK) == 0; }))
        failure_ = "openbox did not start: " + readFile(folder_.file("openbox.err"));
}

XSession::~XSession() {
    // The window manager is a client of the server, so it is ended while its server still runs.
    endGroup(windowManager_);
    endGroup(server_);
}

Environment XSession::environment() const {
    Environment environment;
    // The inherited display settings have to go before the session's own is set, as this call
    // would remove DISPLAY again.
    environment.withoutDisplay();
    environment.set("DISPLAY", display_);
    return environment;
}

CommandResult XSession::run(const std::vector<std::string>& arguments) const {
    return runCommand(arguments, environment());
}

// The keycodes of the server's keyboard that have no symbol, and the
// symbols the others have.
static void readKeyboard(const XSession& session, std::vector<std::string>& freeKeys, std::vector<std::string>& bound) {
    // A line looks like "keycode  38 = a A a A". The padding makes empty fields, which are
    // dropped, so three remaining words mean a key without symbols, and symbols begin at the
    // fourth word.
    for (const std::string& line : fieldsOf(session.run({"xmodmap", "-pke"}).output, '\n')) {
        const std::vector<std::string> words = fieldsOf(line, ' ');
        std::vector<std::string> filled;
        for (const std::string& word : words)
            if (!word.empty()) filled.push_back(word);
        if (filled.size() == 3 && filled[0] == "keycode" && filled[1] != "8") freeKeys.push_back(filled[1]);
        if (filled.size() > 3 && filled[0] == "keycode") bound.insert(bound.end(), filled.begin() + 3, filled.end());
    }
}

bool XSession::bindKeysyms(const std::vector<std::string>& keysyms) const {
    std::vector<std::string> freeKeys, bound;
    readKeyboard(*this, freeKeys, bound);
    std::vector<std::string> command{"xmodmap"};
    std::size_t used = 0;
    for (const std::string& keysym : keysyms) {
        // A symbol that some key already has uses up no spare key.
        if (std::find(bound.begin(), bound.end(), keysym) != bound.end()) continue;
        // The command runs only after the loop, so running out of keys leaves the keyboard as it
        // was.
        if (used == freeKeys.size()) return false;
        command.insert(command.end(), {"-e", "keycode " + freeKeys[used++] + " = " + keysym});
    }
    return used == 0 || run(command).exitCode == 0;
}

bool XSession::bindKeysFor(const std::string& text) const {
    std::vector<std::string> freeKeys, bound;
    readKeyboard(*this, freeKeys, bound);
    std::vector<uint32_t> letters;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        uint32_t code = 0;
        const std::size_t length = platform::decodeUtf8(p, end, code);
        if (length == 0) return false;  // not UTF-8: no key could type it
        p += length;
        // ASCII characters are passed over and a repeated character is taken once, so "éaé" needs
        // a single spare key.
        if (code >= 0x80 && std::find(letters.begin(), letters.end(), code) == letters.end())
            letters.push_back(code);
    }
    if (letters.size() > freeKeys.size()) return false;
    std::vector<std::string> command{"xmodmap"};
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // X names a character's key symbol "U" and its code from U+00A0 on;
        // a C1 control's symbol it takes only by number.
        char keysym[16];
        // U+0085 becomes "0x1000085", while U+00E9 becomes "U00E9".
        if (letters[i] < 0xA0)
            std::snprintf(keysym, sizeof keysym, "0x%X", 0x1000000u + static_cast<unsigned>(letters[i]));
        else
            std::snprintf(keysym, sizeof keysym, "U%04X", static_cast<unsigned>(letters[i]));
        command.insert(command.end(), {"-e", "keycode " + freeKeys[i] + " = " + keysym});
    }
    return run(command).exitCode == 0;
}

std::vector<ListedWindow> XSession::windows() const {
    std::vector<ListedWindow> listed;
    for (const std::string& line : linesOf(run({"wmctrl", "-l"}).output)) {
        // "0x00400002  0 host title": the title follows the third column.
        std::istringstream columns(line);
        std::string id, desktopNumber, host, title;
        if (!(columns >> id >> desktopNumber >> host)) continue;
        // The rest of the line is taken whole, so spaces inside a title survive. A window without
        // a title is listed with an empty one.
        std::getline(columns >> std::ws, title);
        listed.push_back(ListedWindow{std::stoul(id, nullptr, 16), title});
    }
    return listed;
}

unsigned long XSession::waitForWindow(const std::string& title) const {
    unsigned long found = 0;
    eventually([&] {
        // The loop does not stop at a match, so of several windows with the same title the last
        // one listed is returned. 0 can stand for none because X gives no window that id.
        for (const ListedWindow& window : windows())
            if (window.title == title) found = window.id;
        return found != 0;
    });
    return found;
}

std::string XSession::describe() const {
    int status = 0;
    // A result of 0 means that the child exists and has not ended.
    const bool managerRunning = windowManager_ > 0 && waitpid(windowManager_, &status, WNOHANG) == 0;
    return "display " + display_ + "\nopenbox " + (managerRunning ? "running" : "gone") + ", said:\n" +
           readFile(folder_.file("openbox.err")) + readFile(folder_.file("openbox.out")) + "wmctrl -l:\n" +
           run({"wmctrl", "-l"}).output + "window tree:\n" + run({"xwininfo", "-root", "-tree"}).output;
}

bool XSession::waitForWindowGone(const std::string& title) const {
    return eventually([&] {
        for (const ListedWindow& window : windows())
            if (window.title == title) return false;
        return true;
    });
}

Geometry XSession::clientGeometry(unsigned long window) const {
    Geometry geometry;
    for (const std::string& line : linesOf(run({"xwininfo", "-id", windowId(window)}).output)) {
        std::istringstream words(line);
        std::string label;
        int value = 0;
        // These lines have several words before the number, as in "Absolute upper-left X:  10", so
        // the label and value reading below cannot take them. The number is read after the colon
        // and may be negative for a window partly off the screen.
        if (line.find("Absolute upper-left") != std::string::npos) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            value = std::atoi(line.c_str() + colon + 1);
            if (line.find("X:") != std::string::npos) geometry.x = value;
            if (line.find("Y:") != std::string::npos) geometry.y = value;
            continue;
        }
        // Lines that are not one word followed by a number are passed over. If xwininfo fails, no
        // line matches and the geometry stays all zero.
        if (!(words >> label >> value)) continue;
        if (label == "Width:") geometry.width = value;
        if (label == "Height:") geometry.height = value;
    }
    return geometry;
}

std::string XSession::property(unsigned long window, const std::string& name) const {
    return run({"xprop", "-id", windowId(window), name}).output;
}

std::optional<Image> XSession::screenshot(unsigned long window) const {
    // Each call writes to the same file name, and the picture is read into memory before
    // returning.
    const std::string file = folder_.file("screenshot.ppm");
    if (run({"import", "-window", windowId(window), "-depth", "8", "ppm:" + file}).exitCode != 0)
        return std::nullopt;
    return readPortablePixmap(readFile(file));
}

bool XSession::sendKeys(unsigned long window, const std::vector<std::string>& keys) const {
    // The keys below are sent without naming a window, so they go to whichever has the focus.
    // --sync makes xdotool wait until the window is active, or the first keys could land
    // elsewhere.
    if (run({"xdotool", "windowactivate", "--sync", windowId(window)}).exitCode != 0) return false;
    std::vector<std::string> command = {"xdotool", "key", "--delay", "20"};
    command.insert(command.end(), keys.begin(), keys.end());
    return run(command).exitCode == 0;
}

bool XSession::click(unsigned long window, int x, int y, const std::string& held) const {
    // One xdotool process carries out the whole chain in order, so the button is released after
    // the pause without a second program having to start.
    return run({"xdotool", "mousemove", "--window", windowId(window), std::to_string(x), std::to_string(y), "mousedown",
                "1", "sleep", held, "mouseup", "1"})
               .exitCode == 0;
}

}  // namespace desktop
