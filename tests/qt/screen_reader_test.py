# The desktop program as a screen reader meets it: through the accessibility bus alone, with the client
# library that screen readers use. It reads the two dialogs' controls (names, roles, states, relations),
# opens the editor, selects a skill in the catalogue, adds it, deletes an owned skill and equips, each by the
# accessibility interfaces, and checks the events that tell a reader of each change, and that they are few.
#   screen_reader_test.py PROGRAM SAVE-FILE
# Run it under a session bus of its own on an X display (tests/qt/run-on-x dbus-run-session -- ...): the
# accessibility bus and its registry start on demand on that bus. The save file is copied, never written.
# It waits for each event it needs however long that takes; the test's time limit ends a run that hangs.

import os
import shutil
import subprocess
import sys
import tempfile

import pyatspi
from gi.repository import Atspi, GLib

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


program, sample = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
save = os.path.join(work, "save.sav")
shutil.copyfile(sample, save)
with open(save, "rb") as f:
    original = f.read()

heard = []


def hear(event):
    heard.append((event.type, event.source, event.any_data, event.detail1))


# Everything the program sends: it sends only what a listener has asked for, so this is the most it sends.
pyatspi.Registry.registerEventListener(hear, "object:", "window:", "focus:")

environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
process = subprocess.Popen([program, save], env=environment)
ended = []
GLib.child_watch_add(GLib.PRIORITY_DEFAULT, process.pid, lambda pid, status: ended.append(status))
context = GLib.MainContext.default()


def wait_for(find, what):
    """Returns what find() returns once it is something, looking again after each event; fails if the
    program ends first."""
    while True:
        found = find()
        if found:
            return found
        if ended:
            raise SystemExit("FAIL: the program ended while waiting for " + what)
        context.iteration(True)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == process.pid:
            return app
    return None


def states(accessible):
    return set(accessible.getState().getStates())


def find(root, role, name=None):
    """The first showing descendant of root with that role (and name)."""
    for child in root:
        if child is None:
            continue
        if child.getRole() == role and (name is None or child.name == name) and \
                pyatspi.STATE_SHOWING in states(child):
            return child
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def press(accessible, action="Press"):
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    check(action in names, "%s %r offers %s (it offers %s)" % (accessible.getRoleName(), accessible.name,
                                                                action, names))
    actions.doAction(names.index(action))


def relation_targets(accessible, kind):
    return [relation.getTarget(i) for relation in accessible.getRelationSet()
            if relation.getRelationType() == kind for i in range(relation.getNTargets())]


def row_names(lst):
    return [lst.getChildAtIndex(i).name for i in range(lst.childCount)]


def heard_since(mark, kind, source=None):
    return [event for event in heard[mark:] if event[0].startswith(kind) and
            (source is None or event[1] == source)]


app = wait_for(application, "the program on the accessibility bus")

# The file dialog: the field is labelled by its prompt, both ways, and named by it.
field = wait_for(lambda: find(app, pyatspi.ROLE_TEXT), "the file dialog")
prompt = find(app, pyatspi.ROLE_LABEL, "Enter filename:")
check(field.name == "Enter filename:", "the file-name field is named by its prompt (%r)" % field.name)
check(field.description != "", "the file-name field has a description")
check(prompt in relation_targets(field, pyatspi.RELATION_LABELLED_BY),
      "the file-name field is labelled by \"Enter filename:\"")
check(field in relation_targets(prompt, pyatspi.RELATION_LABEL_FOR),
      "\"Enter filename:\" is the field's label")
check(pyatspi.STATE_IS_DEFAULT in states(find(app, pyatspi.ROLE_PUSH_BUTTON, "Open")), "Open is the default")
browse = find(app, pyatspi.ROLE_PUSH_BUTTON, "Browse\u2026")
check(browse is not None and browse.description != "", "Browse\u2026 is named and described")

# The field's text is one run without attributes, from its first character to its last (a reader builds the
# line it speaks from the runs); and every question about words, sentences and lines around any offset, the
# end included, is answered (Qt's own field spun for ever on the word at the end).
text = field.queryText()
length = text.characterCount
check(text.getText(0, -1) == save and text.getSelection(0) == (0, length),
      "the field holds the name, all selected (%r, %r)" % (text.getText(0, -1), text.getSelection(0)))
check(list(text.getAttributeRun(length - 1, True))[1:] == [0, length],
      "the field's text is one run (%r)" % (text.getAttributeRun(length - 1, True),))
Atspi.set_timeout(5000, 5000)
for boundary in range(7):
    for offset in range(length + 1):
        for ask in (text.getTextAtOffset, text.getTextBeforeOffset, text.getTextAfterOffset):
            try:
                ask(offset, boundary)
            except GLib.Error as error:
                check(False, "the field answers %s(%d, %d) (%s)" % (ask.__name__, offset, boundary, error))
                process.kill()
                raise SystemExit(1)
check(text.getTextAtOffset(length, pyatspi.TEXT_BOUNDARY_WORD_START) == ("sav", length - 3, length),
      "the word at the end of the field is the last one (%r)" %
      (text.getTextAtOffset(length, pyatspi.TEXT_BOUNDARY_WORD_START),))

press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Open"))
wait_for(lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Add Skill"), "the editor")
catalogue = find(app, pyatspi.ROLE_LIST, "Skill catalogue")
owned = find(app, pyatspi.ROLE_LIST, "Owned skills")
equipped = find(app, pyatspi.ROLE_LIST, "Equipped skills")
lists = [catalogue, owned, equipped]
check(None not in lists, "the three lists are named")
if None in lists:
    process.kill()
    sys.exit(1)

# Each list is what a stock list is to a reader: a table of rows that it reads rather than caches, and
# says which list it is and, for the owned skills, how many of 20 there are.
sample_owned = row_names(owned)
check(len(sample_owned) == 4, "the sample owns 4 skills (%r)" % sample_owned)
check(owned.description.endswith("4 of 20 owned"),
      "the owned list counts its skills (%r)" % owned.description)
for lst, rows in ((catalogue, 256), (owned, 4), (equipped, 2)):
    check(lst.description != "", "%s has a description" % lst.name)
    check({pyatspi.STATE_FOCUSABLE, pyatspi.STATE_MANAGES_DESCENDANTS} <= states(lst),
          "%s is focusable and manages its descendants" % lst.name)
    table = lst.queryTable()
    check((table.nRows, table.nColumns, lst.childCount) == (rows, 1, rows),
          "%s is a table of %d rows in 1 column (%d, %d, %d)" % (lst.name, rows, table.nRows, table.nColumns,
                                                                 lst.childCount))
    row = lst.getChildAtIndex(rows - 1)
    check(row.getRole() == pyatspi.ROLE_LIST_ITEM, "%s's rows are list items" % lst.name)
    # A row speaks its name alone: the list's name is spoken as the focus enters the list.
    check(row.description == "", "a row of %s has no description (%r)" % (lst.name, row.description))
    check(row.getIndexInParent() == rows - 1 and table.getRowAtIndex(rows - 1) == rows - 1,
          "%s's last row knows its index" % lst.name)
    check(pyatspi.STATE_SELECTABLE in states(row), "%s's rows are selectable" % lst.name)
    check(pyatspi.STATE_SHOWING not in states(catalogue.getChildAtIndex(255)),
          "a catalogue row scrolled out of view is not showing")

# Selecting a skill through the table, as a reader's selection command does.
names = row_names(catalogue)
dash = names.index("Dash")
mark = len(heard)
check(catalogue.queryTable().addRowSelection(dash), "the catalogue selects a row through its table")
selected = wait_for(lambda: heard_since(mark, "object:state-changed:selected"), "the selection's event")
check(selected[0][1].name == "Dash", "the event names the row selected (%r)" % selected[0][1].name)
check(catalogue.queryTable().isRowSelected(dash) and catalogue.queryTable().nSelectedRows == 1,
      "the table says which row is selected")
check(pyatspi.STATE_SELECTED in states(catalogue.getChildAtIndex(dash)), "the row says it is selected")

# Add Skill: the owned list announces its new row, once.
mark = len(heard)
press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Add Skill"))
added = wait_for(lambda: heard_since(mark, "object:children-changed:add", owned), "the owned list's change")
check(added[0][2] is not None and added[0][2].name == "Dash", "the event names the row added")
check(added[0][3] == 4, "the event gives the added row's index, 4 (%r)" % added[0][3])
check(row_names(owned) == sample_owned + ["Dash"], "the owned list ends with Dash (%r)" % row_names(owned))
check(owned.description.endswith("5 of 20 owned"), "the count follows (%r)" % owned.description)

# Delete Skill on the first owned row, chosen through its own action: the list, emptied and filled again,
# announces the one row that went.
mark = len(heard)
press(owned.getChildAtIndex(0), "Toggle")
wait_for(lambda: heard_since(mark, "object:state-changed:selected"), "the owned row's selection")
mark = len(heard)
press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Delete Skill"))
removed = wait_for(lambda: heard_since(mark, "object:children-changed:remove", owned), "the owned list's change")
# The row that went is still there to be asked about once the event has come, as a reader asks.
gone = removed[0][2]
check(gone is not None and gone.name == sample_owned[0],
      "the event's row answers with the name of the row deleted (%r)" % (gone and gone.name))
check(removed[0][3] == 0, "the event gives the deleted row's index, 0 (%r)" % removed[0][3])
check(row_names(owned) == sample_owned[1:] + ["Dash"], "the first owned row went (%r)" % row_names(owned))

# Equip 1 with the catalogue's selection (Dash, still): the equipped list, emptied and filled again,
# announces the row that came.
mark = len(heard)
press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Equip 1"))
equipped_now = wait_for(lambda: heard_since(mark, "object:children-changed", equipped),
                        "the equipped list's change")
check(equipped_now[0][2] is not None and equipped_now[0][2].name == "Dash",
      "the event names the row equipped")
check(row_names(equipped)[0] == "Dash", "slot 1 holds Dash (%r)" % row_names(equipped))
# The owned row of the skill equipped says so after its name; the other rows say nothing more.
notes = [owned.getChildAtIndex(i).description for i in range(owned.childCount)]
check(notes == ["", "", "", "Equipped in slot 1"], "only Dash's owned row is noted as equipped (%r)" % notes)

# Events reach a listener in the order they were sent, so every change to the lists has been heard by now:
# one for each of Add Skill, Delete Skill and Equip 1, and none for the fills before the editor showed
# (its window's showing tells of them, as with stock lists); never one a row.
changes = [event for event in heard if event[0].startswith("object:children-changed") and event[1] in lists]
check(len(changes) == 3, "3 children-changed events from the lists (%d)" % len(changes))

# Exit leaves without saving.
press(find(app, pyatspi.ROLE_PUSH_BUTTON, "Exit"))
wait_for(lambda: ended, "the program to end")
check(process.wait() == 0, "the program exits with status 0 (%d)" % process.returncode)
with open(save, "rb") as f:
    check(f.read() == original, "the save file is untouched")
shutil.rmtree(work)

print("%d checks failed" % len(failures) if failures else "All checks passed.")
sys.exit(1 if failures else 0)
