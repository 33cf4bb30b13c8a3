#!/usr/bin/python3
"""Orca, the screen reader, listening to a program, as its user hears it.

    orca_driver.py FOLDER STEP... -- PROGRAM [ARGUMENT...]

Run on a session bus of its own (dbus-run-session) on an X display. Starts
speech-dispatcher's espeak-ng module with its sound going to ALSA's null
device, and Orca once, with its debug log in FOLDER/orca.log (the log
records every "SPEECH OUTPUT" and every key Orca receives); FOLDER also
holds their home and settings. Then runs the steps in order and prints, one
line each ("step orca" first, with Orca's greeting):

    control         a GTK window with a button "Speech check" is shown and
                    closed again: that Orca speaks at all
    start           starts PROGRAM (in this process's folder and environment)
    key:KEYS        xdotool key KEYS, to the window that has the focus
    settle          waits until Orca has said something and then nothing for
                    3 s (at most 20 s)
    until:TEXT      waits until Orca has said TEXT (at most 60 s)
    move:FROM:TO    renames the file FROM to TO (in this process's folder)
    mark:NAME       prints "step NAME", then "spoke TEXT" for every utterance
                    since the last mark
    exit            waits for PROGRAM to end; prints "exit CODE" ("exit none"
                    when it did not within 20 s, and ends it)

At the end, "defunct LINE" for every error of the log about one of
PROGRAM's objects being defunct ("potentially-defunct child", "defunct
source"). Exit status 0 when Orca started; the
outcomes are for the caller to judge.
"""
import os
import re
import shutil
import subprocess
import sys
import time

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'")


class Log:
    def __init__(self, path):
        self.path = path
        self.read = 0      # bytes of the log taken
        self.spoken = []   # every utterance so far
        self.marked = 0    # utterances printed at the last mark

    def poll(self):
        try:
            with open(self.path, "rb") as log:
                log.seek(self.read)
                data = log.read()
        except FileNotFoundError:
            return 0
        end = data.rfind(b"\n") + 1
        self.read += end
        new = 0
        for line in data[:end].decode("utf-8", "replace").splitlines():
            found = SPEECH.search(line)
            if found and found.group(1).strip():
                self.spoken.append(found.group(1))
                new += 1
        return new

    def settle(self, quiet=3.0, bound=20.0):
        start = time.monotonic()
        heard = len(self.spoken) > self.marked
        last = time.monotonic()
        while time.monotonic() - start < bound:
            if self.poll():
                heard = True
                last = time.monotonic()
            elif heard and time.monotonic() - last >= quiet:
                return
            time.sleep(0.1)

    def until(self, text, bound=60.0):
        end = time.monotonic() + bound
        while time.monotonic() < end:
            self.poll()
            if any(text in line for line in self.spoken[self.marked:]):
                return
            time.sleep(0.1)

    def mark(self, name):
        self.poll()
        print("step " + name, flush=True)
        for line in self.spoken[self.marked:]:
            print("spoke " + line, flush=True)
        self.marked = len(self.spoken)


# Orca as /usr/bin/orca starts it, with its debug log written line by line
# (Orca opens it block-buffered), so that each step finds what it said.
LAUNCH = """
import builtins, runpy, sys
path = sys.argv[1]
opened = builtins.open
def line_by_line(file, mode="r", *arguments, **options):
    if file == path and "w" in mode:
        return opened(file, mode, 1)
    return opened(file, mode, *arguments, **options)
builtins.open = line_by_line
sys.argv = ["/usr/bin/orca", "--replace", "--debug-file=" + path]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""

CONTROL = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
window = Gtk.Window(title="Orca control")
window.add(Gtk.Button(label="Speech check"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
GLib.timeout_add_seconds(20, Gtk.main_quit)
Gtk.main()
"""


def prepare(folder):
    """Home, settings and speech for Orca, in FOLDER."""
    environment = dict(os.environ)
    for name in ("home", "config", "runtime", "cache", "data"):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    os.chmod(os.path.join(folder, "runtime"), 0o700)
    environment.update(HOME=os.path.join(folder, "home"),
                       XDG_CONFIG_HOME=os.path.join(folder, "config"),
                       XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
                       XDG_CACHE_HOME=os.path.join(folder, "cache"),
                       XDG_DATA_HOME=os.path.join(folder, "data"),
                       GTK_MODULES="gail:atk-bridge", NO_AT_BRIDGE="0")
    speechd = os.path.join(folder, "config", "speech-dispatcher")
    if not os.path.exists(speechd):
        shutil.copytree("/etc/speech-dispatcher", speechd)
        with open(os.path.join(speechd, "speechd.conf"), "a") as conf:
            conf.write('\nAudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                       'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                       'DefaultModule espeak-ng\n')
    return environment


def main(arguments):
    if "--" not in arguments or arguments.index("--") < 1:
        print(__doc__, file=sys.stderr)
        return 2
    split = arguments.index("--")
    folder, steps, program = os.path.abspath(arguments[0]), arguments[1:split], arguments[split + 1:]
    environment = prepare(folder)
    log = Log(os.path.join(folder, "orca.log"))
    orca = subprocess.Popen(["/usr/bin/python3", "-c", LAUNCH, log.path],
                            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child = None
    try:
        # Orca is up once it has said that it is ("Screen reader on").
        log.settle(bound=30)
        log.mark("orca")
        for step in steps:
            kind, _, value = step.partition(":")
            if step == "control":
                window = subprocess.Popen(["/usr/bin/python3", "-c", CONTROL], env=environment)
                log.settle()
                window.terminate()
                window.wait()
            elif step == "start":
                child = subprocess.Popen(program)
            elif kind == "key":
                subprocess.run(["xdotool", "key", "--delay", "120"] + value.split(), check=False)
            elif step == "settle":
                log.settle()
            elif kind == "until":
                log.until(value)
            elif kind == "move":
                origin, _, target = value.partition(":")
                os.rename(origin, target)
            elif kind == "mark":
                log.mark(value)
            elif step == "exit":
                try:
                    print("exit %d" % child.wait(timeout=20), flush=True)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
                    print("exit none", flush=True)
        # The events Orca still has queued.
        time.sleep(1.0)
    finally:
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()
        orca.terminate()
        try:
            orca.wait(timeout=5)
        except subprocess.TimeoutExpired:
            orca.kill()
            orca.wait()

    # An error about a defunct object is told on its own line; the event it
    # came with names the application on the line before.
    event = ""
    with open(log.path, errors="replace") as lines:
        for line in lines:
            if "EVENT MANAGER:" in line and " in [" in line:
                event = line.strip()
            if "ERROR:" in line and "defunct" in line and os.path.basename(program[0]) in event:
                print("defunct %s | %s" % (line.strip(), event), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
