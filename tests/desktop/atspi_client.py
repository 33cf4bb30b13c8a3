#!/usr/bin/env python3
"""A screen reader's view of a program, through AT-SPI (libatspi).

    atspi_client.py TITLE STEP... -- PROGRAM [ARGUMENT...]

Starts PROGRAM (in this process's folder and environment, on this session's
accessibility bus), finds its window named TITLE, and runs the steps in
order, printing what it sees on standard output, one line each:

    dump            the window and its children, then "end":
                    "frame|NAME|STATES|DESCRIPTION", then per child
                    "ROLE|NAME|STATES|TEXT|VALUE|X,Y,W,H|ACTIONS"
                    (states sorted, comma-separated; TEXT the text
                    interface's whole text; VALUE the value interface's;
                    extents on the screen; actions as "name/Localized")
    wait:NAME       waits for a child named NAME
    press:NAME      waits for a push button named NAME and does its first
                    action; prints "pressed NAME" (the bridge answers before
                    the action is done, so without its outcome); the button
                    is kept under its name for "again"
    keep:NAME       waits for a push button named NAME and keeps it under its
                    name for "again", without acting on it
    again:NAME      does the first action of the button kept under NAME, the
                    object as it was fetched (its page may be gone by now);
                    prints "again NAME" (as for press, without the outcome),
                    or "again NAME error MESSAGE" when the call fails
    focus:NAME      waits until a child named NAME is focused
    window          prints "window X,Y,W,H", the frame's extents on screen
    application     prints "application X,Y,W,H", the extents on screen of
                    the application object (the window's parent), asked
                    whatever interfaces it lists; "application error
                    MESSAGE" when the call fails
    poll:NAME       asks the window's children (a page's too) and each
                    child's name, role and states over and over, with
                    libatspi's cache cleared every round so that each answer
                    is a round trip, until a
                    child named NAME appears; prints "poll ROUNDS WORST_MS"
                    (the slowest single answer) and "defunct ROLE NAME" for a
                    child said to be defunct while the window still lists it
    pollfor:SECONDS as poll, for SECONDS seconds whatever appears
    quit:NAME:PATH  waits for a push button named NAME, notes the length of
                    the file PATH (-1 when there is none), does the button's
                    first action, and times from the call until the window
                    is no longer shown and until the program has ended;
                    prints "quit GONE_MS ENDED_MS LENGTH THREADS" ("none"
                    for what did not happen within the patience; THREADS
                    the states of the program's threads 100 ms after the
                    call while it still ran, as /proc shows them, "-" when
                    it had ended by then)
    listen:NAMES    from here on hears the keys the program hands to screen
                    readers, as a reader does (synchronously, able to consume
                    them, under every modifier state), and consumes those
                    whose text is one of the comma-separated NAMES
    keys:KEYS       xdotool key KEYS (separated by spaces) to the window
                    that has the focus; waits until the release of each key
                    is heard (after listen)
    commit          sends PROGRAM SIGUSR1 (fvprobe: an input method's text)
    stop            ends the program (SIGTERM)

While it waits it prints the events it hears: "event focus NAME",
"event value ROLE VALUE" (a progress bar's value or an entry's new text),
"event added ROLE NAME", and after listen "key press TEXT" and
"key release TEXT" (TEXT the key's text as the program reports it). At the
end: "exit CODE" once the program has ended (or "exit none" when it does not
within the patience). Exit status 0 when
every step was done, 1 otherwise (the step is named on standard error).
"""
import os
import signal
import subprocess
import sys
import time

import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

PATIENCE = 20.0  # seconds; bounds a hang, times nothing


def say(line):
    print(line, flush=True)


def pump(seconds):
    """Serves the bus (and so the event listeners) for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def eventually(find):
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        try:
            found = find()
        except GLib.Error:
            found = None
        if found:
            return found
        pump(0.05)
    return None


def find_window(title):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None:
            continue
        for j in range(application.get_child_count()):
            window = application.get_child_at_index(j)
            if window is not None and window.get_name() == title:
                return window
    return None


def children(window):
    """The window's controls and texts; a page (a panel) stands for its own."""
    found = []
    for i in range(window.get_child_count()):
        child = window.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role_name() == "panel":
            found.extend(children(child))
        else:
            found.append(child)
    return found


def states(accessible):
    return ",".join(sorted(state.value_nick for state in accessible.get_state_set().get_states()))


def describe(accessible):
    interfaces = accessible.get_interfaces()
    text = ""
    if "Text" in interfaces:
        text = Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
    value = ""
    if "Value" in interfaces:
        value = "%g" % Atspi.Value.get_current_value(accessible)
    box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
    actions = []
    if "Action" in interfaces:
        for i in range(Atspi.Action.get_n_actions(accessible)):
            actions.append(Atspi.Action.get_action_name(accessible, i) + "/" +
                           Atspi.Action.get_localized_name(accessible, i))
    return "|".join([accessible.get_role_name(), accessible.get_name(), states(accessible), text, value,
                     "%d,%d,%d,%d" % (box.x, box.y, box.width, box.height), ",".join(actions)])


def child_named(window, name, role=None):
    for child in children(window):
        if child.get_name() == name and (role is None or child.get_role_name() == role):
            return child
    return None


def on_event(event):
    try:
        source = event.source
        role = source.get_role_name()
        if event.type.startswith("object:state-changed:focused"):
            if event.detail1:
                say("event focus " + source.get_name())
        elif event.type.startswith("object:property-change:accessible-value"):
            # The event carries no value: a screen reader asks for it.
            value = Atspi.Value.get_current_value(source)
            say("event value %s %g" % (role, value))
        elif event.type.startswith("object:text-changed:insert"):
            say("event value %s %s" % (role, event.any_data))
        elif event.type.startswith("object:children-changed:add"):
            child = event.any_data
            if child is not None:
                say("event added %s %s" % (child.get_role_name(), child.get_name()))
    except GLib.Error:
        pass  # the object left before its event was read


class KeyListener:
    """A screen reader's key listener: prints each key, consumes some."""

    def __init__(self, consumed):
        self.consumed = consumed
        self.releases = 0
        self.listener = Atspi.DeviceListener.new(self.on_key)
        kinds = (1 << Atspi.EventType.KEY_PRESSED_EVENT) | (1 << Atspi.EventType.KEY_RELEASED_EVENT)
        sync = Atspi.KeyListenerSyncType.SYNCHRONOUS | Atspi.KeyListenerSyncType.CANCONSUME
        # A listener hears the keys of the one modifier state it names.
        for modifiers in range(256):
            Atspi.register_keystroke_listener(self.listener, None, modifiers, kinds, sync)

    def on_key(self, event):
        pressed = event.type == Atspi.EventType.KEY_PRESSED_EVENT
        if not pressed:
            self.releases += 1
        say("key %s %s" % ("press" if pressed else "release", event.event_string))
        return event.event_string in self.consumed


def send_keys(listener, keys):
    """Types the keys while serving the bus: the program waits for the
    listener's answer to each key."""
    wanted = listener.releases + sum(len(key.split("+")) for key in keys)
    typing = subprocess.Popen(["xdotool", "key", "--delay", "100"] + keys)
    end = time.monotonic() + PATIENCE
    while (typing.poll() is None or listener.releases < wanted) and time.monotonic() < end:
        pump(0.02)
    typing.wait()
    return listener.releases >= wanted


def timed(call):
    """The call's result and how long it took, in milliseconds."""
    start = time.monotonic()
    result = call()
    return result, (time.monotonic() - start) * 1000.0


def poll(window, name, seconds=None):
    rounds, worst, seen = 0, 0.0, False
    end = time.monotonic() + (6 * PATIENCE if seconds is None else seconds)

    def ask(parent):
        """Asks the parent's children, and a page's (a panel's) own, timing
        every answer; true when a child named NAME is among them."""
        nonlocal worst
        found = False
        count, took = timed(parent.get_child_count)
        worst = max(worst, took)
        for i in range(count):
            child, took = timed(lambda: parent.get_child_at_index(i))
            worst = max(worst, took)
            if child is None:
                continue
            child_name, took = timed(child.get_name)
            worst = max(worst, took)
            role, took = timed(child.get_role_name)
            worst = max(worst, took)
            state_set, took = timed(child.get_state_set)
            worst = max(worst, took)
            found = found or child_name == name
            if state_set.contains(Atspi.StateType.DEFUNCT) and child in children(window):
                say("defunct %s %s" % (role, child_name))
            if role == "panel":
                found = ask(child) or found
        return found

    while not seen and time.monotonic() < end:
        rounds += 1
        window.clear_cache()
        try:
            seen = ask(window)
        except GLib.Error:
            pass  # the page changed under the question; the next round asks again
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
    say("poll %d %.1f" % (rounds, worst))
    return seen or seconds is not None


def shown_windows(title):
    """The ids of the X windows named TITLE."""
    found = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], capture_output=True, text=True)
    return found.stdout.split()


def viewable(window_id):
    info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True)
    return info.returncode == 0 and "IsViewable" in info.stdout


def thread_states(pid):
    states = []
    try:
        for task in sorted(os.listdir("/proc/%d/task" % pid)):
            with open("/proc/%d/task/%s/stat" % (pid, task)) as stat:
                states.append(stat.read().rpartition(")")[2].split()[0])
    except OSError:
        pass
    return ",".join(states) or "-"


def quit_by(window, title, name, path, child):
    button = eventually(lambda: child_named(window, name, "push button"))
    if button is None:
        return False
    shown = [window_id for window_id in shown_windows(title) if viewable(window_id)]
    length = os.path.getsize(path) if os.path.exists(path) else -1
    gone = ended = None
    threads = "-"
    start = time.monotonic()
    Atspi.Action.do_action(button, 0)
    while (gone is None or ended is None) and time.monotonic() < start + PATIENCE:
        took = (time.monotonic() - start) * 1000.0
        if ended is None and child.poll() is not None:
            ended = took
        if gone is None and not any(viewable(window_id) for window_id in shown):
            gone = took
        if ended is None and took >= 100 and threads == "-":
            threads = thread_states(child.pid)
        time.sleep(0.002)

    def shown_as(ms):
        return "none" if ms is None else "%.1f" % ms
    say("quit %s %s %d %s" % (shown_as(gone), shown_as(ended), length, threads))
    return bool(shown)


kept = {}  # the buttons "again" acts on, by name
last_window = None  # the window the last step found


def run_step(title, step, child, keys):
    if step == "stop":
        child.terminate()
        return True
    if step == "commit":
        child.send_signal(signal.SIGUSR1)
        return True
    kind, _, name = step.partition(":")
    if kind == "again":
        if name not in kept:
            return False
        try:
            Atspi.Action.do_action(kept[name], 0)
            say("again " + name)
        except GLib.Error as error:
            say("again %s error %s" % (name, error.message))
        return True
    # A poll asks the window found by the step before it, at once: a lookup
    # first would wait, untimed, for what the poll is to time.
    global last_window
    if kind in ("poll", "pollfor") and last_window is not None:
        window = last_window
    else:
        window = eventually(lambda: find_window(title))
    if window is None:
        return False
    last_window = window
    if step == "dump":
        say("frame|%s|%s|%s" % (window.get_name(), states(window), window.get_description()))
        for child in children(window):
            say(describe(child))
        say("end")
        return True
    if step == "application":
        application = window.get_parent()
        if application is None:
            say("application none")
            return True
        # Asked as a reader asks any object, whatever it says it offers.
        try:
            box = Atspi.Component.get_extents(application, Atspi.CoordType.SCREEN)
            say("application %d,%d,%d,%d" % (box.x, box.y, box.width, box.height))
        except GLib.Error as error:
            say("application error " + error.message)
        return True
    if step == "window":
        box = Atspi.Component.get_extents(window, Atspi.CoordType.SCREEN)
        say("window %d,%d,%d,%d" % (box.x, box.y, box.width, box.height))
        return True
    if kind == "listen":
        keys.append(KeyListener(set(name.split(",")) if name else set()))
        return True
    if kind == "keys":
        return bool(keys) and send_keys(keys[0], name.split())
    if kind == "wait":
        return eventually(lambda: child_named(window, name)) is not None
    if kind == "poll":
        return poll(window, name)
    if kind == "pollfor":
        return poll(window, None, float(name))
    if kind == "quit":
        button, _, path = name.partition(":")
        return quit_by(window, title, button, path, child)
    if kind == "focus":
        return eventually(lambda: any(child.get_name() == name and
                                      child.get_state_set().contains(Atspi.StateType.FOCUSED)
                                      for child in children(window))) is not None
    if kind in ("press", "keep"):
        button = eventually(lambda: child_named(window, name, "push button"))
        if button is None:
            return False
        kept[name] = button
        if kind == "press":
            Atspi.Action.do_action(button, 0)
            say("pressed " + name)
        return True
    return False


def main(arguments):
    if "--" not in arguments or arguments.index("--") < 1:
        print(__doc__, file=sys.stderr)
        return 2
    split = arguments.index("--")
    title, steps, program = arguments[0], arguments[1:split], arguments[split + 1:]
    Atspi.init()
    listener = Atspi.EventListener.new(on_event)
    for event in ("object:state-changed:focused", "object:property-change:accessible-value",
                  "object:text-changed:insert", "object:children-changed:add"):
        listener.register(event)
    child = subprocess.Popen(program)
    done = True
    keys = []  # the key listener, once listening
    for step in steps:
        if not run_step(title, step, child, keys):
            print("step not done: " + step, file=sys.stderr)
            done = False
            break
    try:
        end = time.monotonic() + (PATIENCE if done else 0)
        while child.poll() is None and time.monotonic() < end:
            pump(0.05)
        say("exit %d" % child.wait(timeout=0.5))
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        say("exit none")
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
