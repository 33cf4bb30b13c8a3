// What the desktop tests need around a program with a real window: a private
// X server (Xvfb) with a window manager (openbox), programs started in it with
// their output kept in files, and the X tools that look at windows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// Waits are generous and only bound a hang; no test measures time.
constexpr std::chrono::seconds Patience{20};

bool xvfbInstalled();

// Polls `done` until it holds (true) or the patience runs out (false).
bool eventually(const std::function<bool()>& done);

// The environment a child gets: this process's, with changes.
class Environment {
public:
    Environment();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // No display of any kind, and no driver chosen by the user.
    void withoutDisplay();
    std::vector<std::string> entries() const;

private:
    std::map<std::string, std::string> values_;
};

// A folder under the temporary folder, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text, bool executable = false);

struct CommandResult {
    int exitCode = -1;  // -1: did not end normally or in time
    std::string output;
};

// A program running in the background, standard output and error in files.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const Environment& environment,
          const std::string& workingFolder = "");
    ~Child();  // ends the program if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const;
    std::string errors() const;
    std::vector<std::string> outputLines() const;
    // True once a line of standard output equals `line`.
    bool waitForLine(const std::string& line) const;
    // The exit code once the program has ended; nothing when it does not end
    // within the patience or was killed by a signal.
    std::optional<int> waitForExit();
    bool running();

private:
    ScratchFolder folder_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs a program to its end and returns its exit code and standard output.
CommandResult runCommand(const std::vector<std::string>& arguments, const Environment& environment);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
    struct Colour {
        int red, green, blue;
    };
    Colour at(int x, int y) const;
};

// The picture with every pixel an n by n block: what a scale of n shows.
Image enlarged(const Image& picture, int n);

// Any picture file ImageMagick reads; nothing when it cannot be read.
std::optional<Image> readImage(const std::string& path);
std::optional<Image> readPortablePixmap(const std::string& data);

// The first pixel where two pictures differ in the 5 bits a channel has in
// the back buffer (displays and files widen them differently); "" if none.
std::string differenceAt5Bits(const Image& seen, const Image& wanted);

struct ListedWindow {
    unsigned long id;
    std::string title;
};

struct Geometry {
    int width = 0;
    int height = 0;
    int x = 0;  // the client area's top-left corner on the screen
    int y = 0;
};

// Xvfb on a free display and openbox on it, for the life of the object.
class XSession {
public:
    // The screen as Xvfb's -screen option gives it: width x height x depth.
    explicit XSession(const std::string& screen = "1024x768x24");
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Empty when the server and window manager are up, else what failed.
    const std::string& failure() const { return failure_; }
    const std::string& display() const { return display_; }
    // This process's environment with the session's display.
    Environment environment() const;

    CommandResult run(const std::vector<std::string>& arguments) const;
    // The managed top-level window with this exact title, waiting for it to
    // appear; 0 when none appears.
    unsigned long waitForWindow(const std::string& title) const;
    // What the server shows: the managed windows and the whole window tree,
    // for failure messages.
    std::string describe() const;
    // True once no managed window has this title.
    bool waitForWindowGone(const std::string& title) const;
    // The top-level windows the window manager manages.
    std::vector<ListedWindow> windows() const;
    Geometry clientGeometry(unsigned long window) const;
    std::string property(unsigned long window, const std::string& name) const;
    std::optional<Image> screenshot(unsigned long window) const;
    // Gives the window the keyboard focus and types the keys (xdotool names).
    bool sendKeys(unsigned long window, const std::vector<std::string>& keys) const;
    // A press and release of the left button at a point of the window, in
    // screen pixels, held for `held` (xdotool's sleep, in seconds).
    bool click(unsigned long window, int x, int y, const std::string& held = "0.2") const;
    // Gives each character beyond ASCII of the UTF-8 `text` a key of its own
    // on the server's keyboard, before a program reads the keyboard: xdotool
    // would otherwise bind each such character to a spare key just for its
    // press, and the program may read that press after the binding is gone.
    // False when the text is not UTF-8, there are not enough spare keys or
    // xmodmap fails.
    bool bindKeysFor(const std::string& text) const;
    // The same for key symbols by name ("dead_acute"), each one the keyboard
    // lacks.
    bool bindKeysyms(const std::vector<std::string>& keysyms) const;

private:
    std::string failure_;
    std::string display_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    ScratchFolder folder_;
};

std::string windowId(unsigned long window);

// The fields of a line of a test client's output, split at `separator`;
// empty ones count, the last one too.
std::vector<std::string> fieldsOf(const std::string& line, char separator);

}  // namespace desktop
