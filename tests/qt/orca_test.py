# What a blind user hears: the desktop program driven by keys under a real screen reader (Orca), whose
# speech is written to a file rather than to a sound card. It opens a save, is refused a bad name, and in
# the editor goes through the lists, adds, deletes and equips a skill, is refused a delete, saves and opens
# the History window, and checks what was spoken at each step.
#   orca_test.py PROGRAM SAVE-FILE
# Run it under a session bus of its own on an X display with a window manager
# (tests/qt/run-on-x --wm dbus-run-session -- /usr/bin/python3 ...), with the system's Python, whose
# packages Orca and its client library are. Everything it starts it ends, by process id; its files live in
# a folder of its own, its home and settings folders included. Orca refuses to start while another Orca of
# the same user runs (it looks for processes of that user named "orca"), so then this test is skipped, with
# that reason and SKIPPED_STATUS, which ctest counts as a skip; never as a failure.

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

failures = []
# The status of a run that was skipped: the test's SKIP_RETURN_CODE in tests/qt/CMakeLists.txt.
SKIPPED_STATUS = 77
# How long a step may wait for its words. Orca speaks within a second or two of a key even on a busy
# machine; this is only to end a step whose words never come.
STEP_SECONDS = 30



def other_orcas(ours=()):
    """The other Orcas of this user, found as Orca finds them: processes of the user named "orca"."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in ours or int(entry) == os.getpid():
            continue
        try:
            if os.stat("/proc/" + entry).st_uid != os.getuid():
                continue
            with open("/proc/%s/comm" % entry) as f:
                if f.read().strip() == "orca":
                    found.append(int(entry))
        except OSError:
            continue  # it ended meanwhile
    return found


def skip_for_other_orcas(ours=()):
    others = other_orcas(ours)
    if others:
        print("SKIPPED: another Orca of this user runs (process %s), and Orca will not start beside it; quit "
              "it, or see CONTRIBUTING.md for a run that does not see it" % ", ".join(map(str, others)))
        sys.exit(SKIPPED_STATUS)


skip_for_other_orcas()

program, sample = os.path.abspath(sys.argv[1]), sys.argv[2]
work = tempfile.mkdtemp()
spoken = os.path.join(work, "spoken.txt")
open(spoken, "w").close()
shutil.copyfile(sample, os.path.join(work, "save.sav"))
with open(os.path.join(work, "save.sav"), "rb") as f:
    original = f.read()

# A private home, settings and cache, and settings kept in memory: nothing of the user's own Orca or
# desktop applies, and nothing is left behind.
home = os.path.join(work, "home")
environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   GSETTINGS_BACKEND="memory", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
    os.makedirs(environment[folder])
environment.pop("SPEECHD_ADDRESS", None)

# Speech: a speech server of its own, on a socket of its own, whose one voice appends each text it is given
# to a file, one line each. Sound goes nowhere.
with open(os.path.join(home, ".libao"), "w") as f:
    f.write("default_driver=null\n")
speechd = os.path.join(work, "speechd")
os.makedirs(os.path.join(speechd, "modules"))
with open(os.path.join(speechd, "speechd.conf"), "w") as f:
    f.write('AudioOutputMethod "libao"\n'
            'AddModule "capture" "sd_generic" "capture.conf"\n'
            'DefaultModule "capture"\n'
            'LanguageDefaultModule "en" "capture"\n'
            'DefaultLanguage "en"\n')
with open(os.path.join(speechd, "modules", "capture.conf"), "w") as f:
    f.write('GenericExecuteSynth "echo \\\'$DATA\\\' >> %s"\n' % spoken +
            'AddVoice "en" "MALE1" "capture"\n'
            'GenericLanguage "en" "en" "utf-8"\n')
socket = os.path.join(work, "speechd.sock")
environment["SPEECHD_ADDRESS"] = "unix_socket:" + socket

started = []


def start(command, **options):
    process = subprocess.Popen(command, env=environment, **options)
    started.append(process)
    return process


def end_all():
    for process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def heard():
    with open(spoken, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for(mark, *words):
    """Waits until everything in words has been spoken since mark (an offset into what was heard); returns
    what was heard since mark. Fails the check when the step's time runs out."""
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        since = heard()[mark:]
        if all(word in since for word in words):
            return since
        for process in started:
            if process.poll() is not None and process is not app:
                # An Orca that started after the look above.
                if process.args[1:2] == [orca]:
                    skip_for_other_orcas([p.pid for p in started])
                raise SystemExit("FAIL: %s ended (status %s) while waiting for %r; heard:\n%s" %
                                 (process.args[0], process.returncode, words, heard()))
        if time.monotonic() > deadline:
            check(False, "heard %r (heard since: %r)" % (words, since))
            return since
        time.sleep(0.1)


def settle():
    """Waits until nothing new has been spoken for a moment; returns the mark after it all."""
    size = -1
    while size != len(heard()):
        size = len(heard())
        time.sleep(0.8)
    return size


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "80"] + list(names), check=True, env=environment)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True, env=environment)


def step(what, press, *words, absent=()):
    """Presses keys (press is a callable), and checks that words were spoken after it and absent were not."""
    mark = settle()
    press()
    since = wait_for(mark, *words)
    time.sleep(0.5)
    since = heard()[mark:]
    for word in absent:
        check(word not in since, "%s: %r not spoken (heard %r)" % (what, word, since))
    print("%s: %r" % (what, since.replace("\n", " | ")))
    return since


# A time limit or an interrupt ends the run through the same clean-up as a failure.
signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(143))
signal.signal(signal.SIGHUP, lambda number, frame: sys.exit(129))

app = None
try:
    speechd_log = open(os.path.join(work, "speechd.log"), "w")
    start(["speech-dispatcher", "-s", "-t", "0", "-c", "unix_socket", "-S", socket, "-C", speechd],
          stdout=speechd_log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + STEP_SECONDS
    while not os.path.exists(socket):
        if time.monotonic() > deadline or started[0].poll() is not None:
            raise SystemExit("FAIL: the speech server did not start")
        time.sleep(0.1)
    # Braille off: with no display to write to, Orca would try for one at every key.
    orca = shutil.which("orca") or "/usr/bin/orca"
    orca_log = open(os.path.join(work, "orca.log"), "w")
    start([sys.executable, orca, "--disable", "braille", "--user-prefs", os.path.join(home, "orca")],
          stdout=orca_log, stderr=subprocess.STDOUT)
    wait_for(0, "Screen reader on.")

    # The file dialog: the field, with its label and the name given.
    mark = settle()
    app = start([program, "save.sav"], cwd=work)
    # The whole name, its last character too.
    wait_for(mark, "Enter filename:", "save.sav selected")
    print("file dialog: %r" % heard()[mark:].replace("\n", " | "))

    # A name that is no save file is refused by an alert.
    step("a bad name", lambda: (keys("ctrl+a"), type_text("none"), keys("Return")), "Not a valid file.")
    step("the alert closes", lambda: keys("Return"), "Enter filename:", "none.")

    step("open", lambda: (keys("ctrl+a"), type_text("save.sav"), keys("Return")), "Skill catalogue")
    # A row speaks its name, not its list's name again.
    step("a catalogue row", lambda: type_text("rug"), "Rugal", absent=("Skill catalogue",))
    since = step("the owned list", lambda: keys("Tab"), "Owned skills", "4 of 20 owned")
    since = step("an owned row", lambda: keys("Down"), "Dragon", absent=("Owned skills",))
    step("Add Skill", lambda: (keys("Tab"), keys("space")), "Added Rugal, 5 of 20 owned")
    step("Delete Skill", lambda: (keys("Tab"), keys("space")), "Deleted Dragon, 4 of 20 owned")
    step("the equipped list", lambda: keys("Tab", "Tab", "Tab"), "Equipped skills")
    step("Equip 1", lambda: (keys("Tab"), keys("space")), "Equipped Rugal in slot 1")
    # Nothing is selected in the owned list since the delete.
    step("a refusal", lambda: (keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"), keys("space")),
         "Not deleted: select an owned skill first")
    # An owned row whose skill is equipped says so after its name.
    step("an equipped owned row", lambda: keys("shift+Tab", "shift+Tab", "End"), "Rugal.", "Equipped in slot 1.")
    step("back to Delete Skill", lambda: keys("Tab", "Tab"), "Delete Skill")
    step("Save", lambda: (keys("Tab"), keys("space")), "File Saved!")
    # The History window: its list by its name, and the save just made, its newest row, by its text.
    step("History", lambda: (keys("Return"), keys("alt+h")), "Saves", "Rugal")
    # Escape closes the History window, the keyboard back on Save, where it was; the next stop is Exit.
    step("the History window closes", lambda: keys("Escape"), "Save push button")
    mark = settle()
    keys("Tab", "space")
    try:
        app.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        check(False, "the program ends on Exit")
    with open(os.path.join(work, "save.sav"), "rb") as f:
        check(f.read() != original, "the save was written")
finally:
    end_all()
    shutil.rmtree(work, ignore_errors=True)

print("%d checks failed" % len(failures) if failures else "All checks passed.")
sys.exit(1 if failures else 0)
