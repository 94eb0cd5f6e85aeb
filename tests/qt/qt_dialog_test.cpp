// The dialogs on the real Qt backend, played through mouse and keyboard events: on the offscreen platform,
// and (through run-on-x) on an X server with and without a window manager.

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/qt/accessibility.h"
#include "backends/qt/list_box.h"
#include "backends/qt/qt_dialogs.h"
#include "catalogue/skill_names.h"
#include "history/history.h"
#include "history/save_session.h"
#include "history/undo.h"
#include "qt_steps.h"
#include "record/save_form.h"
#include "resources/dialog_templates.h"
#include "support/fresh_run.h"
#include "support/state_folder.h"
#include "support/temp_file.h"
#include "ui/dialog_ids.h"
#include "ui/orvane.h"

namespace {

// A save image with the given skill region around bytes that differ from their neighbours.
Bytes ImageWith(const std::vector<SkillId>& owned, SkillId equip1, SkillId equip2) {
    Bytes bytes = PatternBytes(200);
    bytes[kEquippedOffset] = equip1;
    bytes[kEquippedOffset + 1] = equip2;
    bytes[kCountOffset] = static_cast<std::uint8_t>(owned.size());
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[kOwnedOffset + i] = i < static_cast<int>(owned.size()) ? owned[i] : 0;
    }
    return bytes;
}

QString Local(const std::string& name) {
    return QFile::decodeName(name.c_str());
}

void Click(QWidget& dialog, const char* button) {
    QTest::mouseClick(&Child<QPushButton>(dialog, button), Qt::LeftButton);
}

QStringList Names(const std::vector<SkillId>& ids) {
    QStringList names;
    for (SkillId id : ids) {
        names << QString::fromLatin1(SkillNames[id]);
    }
    return names;
}

void ClickRow(QWidget& dialog, const char* list, const QString& text) {
    ListBox& widget = Child<ListBox>(dialog, list);
    const int row = static_cast<int>(Rows(dialog, list).indexOf(text));
    QVERIFY(row >= 0);
    widget.scrollToRow(row);
    QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rowRect(row).center());
}

// Records three saves of `file`, as the editor would have made them, and answers the skill bytes of each
// state: before save 3, then after each save in turn.
std::vector<Bytes> RecordThreeSaves(const TempFile& file) {
    const std::vector<Bytes> states = {ImageWith({0x11, 0x27}, 0, 0), ImageWith({0x11}, 0, 0),
                                       ImageWith({0x11, 0xD3}, 0, 0), ImageWith({0x11, 0xD3}, 0x27, 0)};
    file.Write(states[0]);
    for (std::size_t i = 1; i < states.size(); ++i) {
        SkillRecord next;
        next.equipped[0] = states[i][kEquippedOffset];
        next.ownedCount = states[i][kCountOffset];
        std::copy(states[i].begin() + kOwnedOffset, states[i].begin() + kOwnedOffset + kOwnedCapacity,
                  next.owned);
        SaveSession session;
        if (!SaveSkillRecord(file.path().c_str(), next, nullptr, nullptr, &session).ok() ||
            !session.Outcome().ok()) {
            qFatal("could not record a save: %s", session.Outcome().unrecorded.c_str());
        }
    }
    return states;
}

QString StatusText(QWidget& editor) {
    return Child<QWidget>(editor, "IDC_STATUS").findChild<QLabel*>()->text();
}

// The application's font before any dialog runs: the desktop's.
QFont desktopFont;

// The message box `box` must say `text` under `caption` in the desktop's font, belong to `owner`, and offer
// OK alone; it is then accepted with the mouse or with Enter.
enum class Accept { ByMouse, ByEnter };
void AcceptMessage(QWidget& box, QWidget* owner, const QString& text, const QString& caption,
                   Accept how = Accept::ByMouse) {
    auto* message = qobject_cast<QMessageBox*>(&box);
    QVERIFY(message != nullptr);
    QCOMPARE(message->text(), text);
    QCOMPARE(message->windowTitle(), caption);
    QCOMPARE(message->icon(), QMessageBox::NoIcon);
    QCOMPARE(message->buttons().size(), 1);
    QCOMPARE(message->parentWidget(), owner);
    QCOMPARE(message->font(), desktopFont);
    // Wide enough for the caption in a window manager's title bar: in bold, beside an icon and three buttons
    // as wide as the bar is high (as high as a line of text where there is no window manager).
    QFont bold = desktopFont;
    bold.setBold(true);
    const int bar =
        std::max(message->frameGeometry().height() - message->height(), QFontMetrics(desktopFont).height());
    QVERIFY2(message->width() >= QFontMetrics(bold).horizontalAdvance(caption) + 4 * bar,
             qPrintable(QStringLiteral("%1 wide, bar %2").arg(message->width()).arg(bar)));
    if (how == Accept::ByEnter) {
        Press(Qt::Key_Return);  // the box has the keyboard, and Enter is its OK
    } else {
        QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
    }
    QVERIFY(!message->isVisible());
}

}  // namespace

class QtDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void wholeRunEditsExactlyTheExpectedBytes();
    void saveOverAnotherProgramsChangeIsRefused();
    void badNameIsRefusedThenAGoodOneOpens();
    void compressedSaveIsEditedThroughItsCompressionByKeyboard();
    void editFieldHoldsExactlyWhatOpenReads_data();
    void editFieldHoldsExactlyWhatOpenReads();
    void nameInAnotherEncodingOpensAsGiven();
    void droppedFilesReplaceTheName_data();
    void droppedFilesReplaceTheName();
    void fileDialogKeysAndCloseBox_data();
    void fileDialogKeysAndCloseBox();
    void browseFillsTheFieldAndEnterOpensIt();
    void browseReachesAHiddenFolder();
    void browseCancelledKeepsTheNameAndTheFocus();
    void nameIsCompletedAsItIsTyped();
    void editorStartsOnTheSortedCatalogueAndIgnoresEnterAndEscape();
    void historyUndoesTwoSavesByKeyboard();
    void historyAppliesAgainASavePutBackByAByteCopy();
    void geometryFollowsDialogUnits_data();
    void geometryFollowsDialogUnits();
    void listFramesAreWholeAtAnyScale();
};

// Each test is one run of the program: fresh globals, as a new process would have.
void QtDialogTest::init() {
    StartFreshRun();
    steps = new QObject;
}

void QtDialogTest::cleanup() {
    delete steps;
    steps = nullptr;
}

void QtDialogTest::wholeRunEditsExactlyTheExpectedBytes() {
    const Bytes original = ImageWith({0x11, 0x05, 0x2A}, 0x21, 0x00);
    TempFile file(original);
    bool saved = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        QCOMPARE(edit.text(), Local(file.path()));
        QCOMPARE(edit.selectedText(), edit.text());
        QCOMPARE(QApplication::focusWidget(), &edit);

        WhenShown(kEditor, [&](QWidget& editor) {
            QCOMPARE(editor.parentWidget(), &dialog);
            QVERIFY(dialog.isVisible());
            QVERIFY(!dialog.isEnabled());
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11, 0x05, 0x2A}));
            QCOMPARE(Rows(editor, "IDC_EQUIPPED"), Names({0x21, 0x00}));

            // The status line says what each command did, and is to a screen reader a notification in a
            // status bar, which it speaks as it shows.
            auto& status = *Child<QWidget>(editor, "IDC_STATUS").findChild<QLabel*>();
            QCOMPARE(status.text(), QString());
            ClickRow(editor, "IDC_CATALOGUE", QStringLiteral("Rugal"));
            Click(editor, "IDC_ADD_SKILL");
            QCOMPARE(status.text(), QStringLiteral("Added Rugal, 4 of 20 owned"));
            Click(editor, "IDC_EQUIP2");
            QCOMPARE(status.text(), QStringLiteral("Equipped Rugal in slot 2"));
            QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(&status);
            QCOMPARE(notification->role(), QAccessible::Notification);
            QCOMPARE(notification->text(QAccessible::Name), status.text());
            QCOMPARE(notification->parent()->role(), QAccessible::StatusBar);
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11, 0x05, 0x2A, 0xD3}));
            QCOMPARE(Rows(editor, "IDC_EQUIPPED"), Names({0x21, 0xD3}));
            // To a screen reader, an owned row whose skill is equipped says where after its name; the
            // others say nothing more.
            const auto ownedNotes = [&editor] {
                QAccessibleInterface* owned =
                    QAccessible::queryAccessibleInterface(&Child<QWidget>(editor, "IDC_OWNED"));
                QStringList notes;
                for (int row = 0; row < owned->childCount(); ++row) {
                    notes << owned->child(row)->text(QAccessible::Description);
                }
                return notes;
            };
            QCOMPARE(ownedNotes(), QStringList({"", "", "", "Equipped in slot 2"}));

            WhenShown(kMessage, [&](QWidget& box) {
                AcceptMessage(box, &editor, QStringLiteral("File Saved!"), QStringLiteral("Message"),
                              Accept::ByEnter);
                saved = true;
            });
            Click(editor, "IDC_SAVE");
            QVERIFY(saved);
            QVERIFY(QTest::qWaitForWindowActive(&editor, kWindowWait));  // the keyboard is back in the editor
            // Equipped in both slots (and left unsaved), the row names both.
            Click(editor, "IDC_EQUIP1");
            QCOMPARE(ownedNotes(), QStringList({"", "", "", "Equipped in slots 1 and 2"}));
            Click(editor, "IDC_EXIT");
        });
        Click(dialog, "IDC_OPEN");
        QVERIFY(!dialog.isVisible());
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QVERIFY(saved);
    Bytes expected = original;
    expected[kEquippedOffset + 1] = 0xD3;
    expected[kCountOffset] = 4;
    expected[kOwnedOffset + 3] = 0xD3;
    QVERIFY(file.Read() == expected);
}

// Another program changes the skills while the editor is open: Save says so in an error box, writes
// nothing, and leaves the editor open with the user's edits.
void QtDialogTest::saveOverAnotherProgramsChangeIsRefused() {
    TempFile file(ImageWith({0x11}, 0x21, 0x00));
    Bytes changedElsewhere;
    bool refused = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        WhenShown(kEditor, [&](QWidget& editor) {
            ClickRow(editor, "IDC_CATALOGUE", QStringLiteral("Rugal"));
            Click(editor, "IDC_ADD_SKILL");
            changedElsewhere = file.Read();
            changedElsewhere[kEquippedOffset] = 0x27;
            file.Write(changedElsewhere);

            WhenShown(kMessage, [&](QWidget& box) {
                AcceptMessage(box, &editor,
                              QStringLiteral("Could not save the file: its skills were changed by another "
                                             "program after it was opened."),
                              QStringLiteral("Error."), Accept::ByEnter);
                refused = true;
            });
            Click(editor, "IDC_SAVE");
            QVERIFY(refused);
            QVERIFY(editor.isVisible());
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11, 0xD3}));
            Click(editor, "IDC_EXIT");
        });
        Click(dialog, "IDC_OPEN");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QVERIFY(refused);
    QVERIFY(file.Read() == changedElsewhere);
}

void QtDialogTest::badNameIsRefusedThenAGoodOneOpens() {
    // The good name is not ASCII: what the field shows must reach the file system byte for byte.
    TempFile file(ImageWith({0x05}, 0, 0), "s\xC3\xA4ve \xC3\xA9t\xC3\xA9.sav");
    const std::string missing = file.folder() + "/missing.sav";
    bool editorShown = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        WhenShown(kMessage, [&](QWidget& box) {
            AcceptMessage(box, &dialog, QStringLiteral("Not a valid file."), QStringLiteral("Error."));
        });
        Click(dialog, "IDC_OPEN");
        QVERIFY(dialog.isVisible());
        QCOMPARE(edit.text(), Local(missing));

        WhenShown(kEditor, [&](QWidget& editor) {
            editorShown = true;
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x05}));
            Click(editor, "IDC_EXIT");
        });
        QVERIFY(QTest::qWaitForWindowActive(&dialog, kWindowWait));
        edit.setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), &edit);
        edit.selectAll();
        edit.insert(Local(file.path()));
        Press(Qt::Key_Return);  // Enter in the field presses Open, the default button
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, missing.c_str()), 0);
    QVERIFY(editorShown);
    QCOMPARE(QByteArray(fileName), QByteArray(file.path().c_str()));
}

// The sample as RetroArch keeps it with its SaveRAM compression on, in chunks small enough to make three.
// Played by keys alone: a damaged copy is "Not a valid file." and stays as it was; the good one opens with
// the status line saying it is compressed, and a skill added and saved leaves a file in the same form and
// chunk size whose save memory is exactly what the same edit makes of the plain sample.
void QtDialogTest::compressedSaveIsEditedThroughItsCompressionByKeyboard() {
    QFile sampleFile(QStringLiteral(ORVANE_SAMPLE_SAV));
    QVERIFY(sampleFile.open(QIODevice::ReadOnly));
    const QByteArray sample = sampleFile.readAll();
    QCOMPARE(sample.size(), 512);
    constexpr std::uint32_t kChunkSize = 200;
    const std::string compressed = Compress(std::string_view(sample.constData(), sample.size()), kChunkSize);
    TempFile file(Bytes(compressed.begin(), compressed.end()), "sample.srm");
    // A byte in the middle of the second chunk's stream turned over.
    std::string broken = compressed;
    const std::size_t second = kCompressedHeaderSize + 4 +
                               (static_cast<std::uint8_t>(broken[kCompressedHeaderSize]) |
                                static_cast<std::uint8_t>(broken[kCompressedHeaderSize + 1]) << 8);
    broken[second + 4 + 8] = static_cast<char>(~broken[second + 4 + 8]);
    TempFile damaged(Bytes(broken.begin(), broken.end()), "damaged.srm");
    bool saved = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        WhenShown(kMessage, [&](QWidget& box) {
            AcceptMessage(box, &dialog, QStringLiteral("Not a valid file."), QStringLiteral("Error."),
                          Accept::ByEnter);
        });
        Press(Qt::Key_Return);  // Open, on the damaged copy the program was started with
        QVERIFY(dialog.isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&dialog, kWindowWait));

        WhenShown(kEditor, [&](QWidget& editor) {
            QCOMPARE(StatusText(editor),
                     QStringLiteral("This save is compressed by RetroArch and will be saved compressed."));
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11, 0x05, 0x7C, 0x11}));
            auto& catalogue = Child<ListBox>(editor, "IDC_CATALOGUE");
            QCOMPARE(QApplication::focusWidget(), &catalogue);
            for (Qt::Key key : {Qt::Key_R, Qt::Key_U, Qt::Key_G}) {
                Press(key);
            }
            QCOMPARE(catalogue.rowText(catalogue.selectedRow()), QStringLiteral("Rugal"));
            Press(Qt::Key_Tab);  // the owned list
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), &Child<QPushButton>(editor, "IDC_ADD_SKILL"));
            Press(Qt::Key_Space);
            QCOMPARE(StatusText(editor), QStringLiteral("Added Rugal, 5 of 20 owned"));
            Press(Qt::Key_Tab);  // Delete Skill
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), &Child<QPushButton>(editor, "IDC_SAVE"));
            WhenShown(kMessage, [&](QWidget& box) {
                AcceptMessage(box, &editor, QStringLiteral("File Saved!"), QStringLiteral("Message"),
                              Accept::ByEnter);
                saved = true;
            });
            Press(Qt::Key_Return);
            QVERIFY(saved);
            QVERIFY(QTest::qWaitForWindowActive(&editor, kWindowWait));
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), &Child<QPushButton>(editor, "IDC_EXIT"));
            Press(Qt::Key_Return);
        });
        edit.setFocus(Qt::MouseFocusReason);
        edit.selectAll();
        edit.insert(Local(file.path()));
        Press(Qt::Key_Return);
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, damaged.path().c_str()), 0);
    QVERIFY(saved);
    QVERIFY(damaged.Read() == Bytes(broken.begin(), broken.end()));

    const Bytes after = file.Read();
    const std::string written(after.begin(), after.end());
    QVERIFY(HasCompressedMagic(written));
    CompressedSave save;
    QCOMPARE(Decompress(written, save).damage, Damage::None);
    QCOMPARE(save.chunkSize, kChunkSize);
    QByteArray expected = sample;
    expected[kCountOffset] = 5;
    expected[kOwnedOffset + 4] = static_cast<char>(0xD3);  // Rugal
    QVERIFY(save.memory == expected.toStdString());
}

void QtDialogTest::editFieldHoldsExactlyWhatOpenReads_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("held");
    QTest::newRow("ASCII: 255 characters") << QStringLiteral("x") << 255;
    QTest::newRow("two bytes each: 255 characters") << QString(QChar(0xE9)) << 255;
    QTest::newRow("three bytes each: 255 characters") << QString(QChar(0x30BB)) << 255;
    QTest::newRow("four bytes, two units each: 255 characters") << QString::fromUcs4(U"\U0001F600", 1) << 255;
}

void QtDialogTest::editFieldHoldsExactlyWhatOpenReads() {
    QFETCH(QString, character);
    QFETCH(int, held);
    QString shown;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        for (int i = 0; i < 300; ++i) {
            edit.insert(character);  // as typed: each key passes the field's limits
        }
        shown = edit.text();
        WhenShown(kMessage, [&](QWidget& box) {
            AcceptMessage(box, &dialog, QStringLiteral("Not a valid file."), QStringLiteral("Error."));
        });
        Click(dialog, "IDC_OPEN");
        Click(dialog, "IDC_CANCEL");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, ""), 0);
    QCOMPARE(shown, character.repeated(held));
    QCOMPARE(QByteArray(fileName), QFile::encodeName(shown));
}

// A Latin-1 name on a UTF-8 system shows with a stand-in for its last letter, and still opens; once edited,
// the name is what the field shows.
void QtDialogTest::nameInAnotherEncodingOpensAsGiven() {
    TempFile file(ImageWith({0x11}, 0, 0), "caf\xE9.sav");
    const QString shownName = Local(file.path());
    QVERIFY(shownName.contains(QChar(QChar::ReplacementCharacter)));
    bool opened = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        QCOMPARE(edit.text(), shownName);
        edit.insert(QStringLiteral("x"));  // edited: now the name is what it shows, which is no file
        WhenShown(kMessage, [&](QWidget& box) {
            AcceptMessage(box, &dialog, QStringLiteral("Not a valid file."), QStringLiteral("Error."));
        });
        Click(dialog, "IDC_OPEN");
        edit.setText(shownName);  // back as it was given
        WhenShown(kEditor, [&](QWidget& editor) {
            opened = true;
            Click(editor, "IDC_EXIT");
        });
        Click(dialog, "IDC_OPEN");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QVERIFY(opened);
    QCOMPARE(QByteArray(fileName), QByteArray(file.path().c_str()));
}

void QtDialogTest::droppedFilesReplaceTheName_data() {
    QTest::addColumn<QStringList>("urls");  // "FILE" stands for the save file's URL
    QTest::addColumn<QString>("text");      // plain text offered besides, if any
    QTest::addColumn<QByteArray>("over");   // the control the drop lands on
    QTest::addColumn<bool>("taken");
    const QStringList file{QStringLiteral("FILE")};
    const QString web = QStringLiteral("https://example.com/a.sav");
    QTest::newRow("a file on the field")
        << file << QStringLiteral("FILE") << QByteArray("IDC_FILENAME") << true;
    QTest::newRow("a file on the prompt") << file << QString() << QByteArray("IDC_PROMPT") << true;
    QTest::newRow("a file on a button") << file << QString() << QByteArray("IDC_CANCEL") << true;
    QTest::newRow("several: the first local file")
        << QStringList{web, QStringLiteral("FILE"), QStringLiteral("file:///tmp/second.sav")} << QString()
        << QByteArray("IDC_FILENAME") << true;
    QTest::newRow("a web address") << QStringList{web} << web << QByteArray("IDC_FILENAME") << false;
    QTest::newRow("another host's file") << QStringList{QStringLiteral("file://elsewhere/tmp/a.sav")}
                                         << QString() << QByteArray("IDC_FILENAME") << false;
    QTest::newRow("text alone on the field")
        << QStringList() << QStringLiteral("file:///tmp/a.sav") << QByteArray("IDC_FILENAME") << false;
    QTest::newRow("text alone on the prompt")
        << QStringList() << QStringLiteral("file:///tmp/a.sav") << QByteArray("IDC_PROMPT") << false;
}

// Dragged from a file manager, through the window as the platform delivers it. A local file is taken as a
// copy and its path replaces the field's text, and Open opens it; anything else is refused, which is what the
// source is told, and the field keeps its text.
void QtDialogTest::droppedFilesReplaceTheName() {
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(QByteArray, over);
    QFETCH(bool, taken);
    TempFile file(ImageWith({0x05}, 0, 0),
                  "\xC3\x9Cn\xC3\xAF"
                  "c\xC3\xB6"
                  "d\xC3\xA9 save.sav");
    const QUrl fileUrl = QUrl::fromLocalFile(Local(file.path()));
    bool opened = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        auto& target = Child<QWidget>(dialog, over.constData());
        QMimeData data;
        QList<QUrl> list;
        for (const QString& url : urls) {
            list << (url == QStringLiteral("FILE") ? fileUrl : QUrl(url));
        }
        if (!list.isEmpty()) {
            data.setUrls(list);
        }
        if (!text.isEmpty()) {
            data.setText(text == QStringLiteral("FILE") ? fileUrl.toString() : text);
        }
        QWindow* window = dialog.windowHandle();
        QVERIFY(window != nullptr);
        const QPointF at = target.mapTo(&dialog, target.rect().center());
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QCOMPARE(move.isAccepted(), taken);
        if (taken) {
            QCOMPARE(move.dropAction(), Qt::CopyAction);
            QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &drop);
            QVERIFY(drop.isAccepted());
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
            QCOMPARE(edit.text(), Local(file.path()));
            WhenShown(kEditor, [&](QWidget& editor) {
                opened = true;
                // The file dialog behind the editor takes no more drops.
                QDragEnterEvent again(at.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window, &again);
                QVERIFY(!again.isAccepted());
                QDragLeaveEvent leave;
                QCoreApplication::sendEvent(window, &leave);
                Click(editor, "IDC_EXIT");
            });
            Click(dialog, "IDC_OPEN");
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            QCOMPARE(edit.text(), QStringLiteral("typed.sav"));
            Click(dialog, "IDC_CANCEL");
        }
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, "typed.sav"), 0);
    QCOMPARE(opened, taken);
    if (taken) {
        QCOMPARE(QByteArray(fileName), QByteArray(file.path().c_str()));
    }
}

using Action = std::function<void(QWidget& dialog)>;
Q_DECLARE_METATYPE(Action)

void QtDialogTest::fileDialogKeysAndCloseBox_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("ends");
    const auto key = [](const char* control, Qt::Key k) {
        return Action([=](QWidget& dialog) {
            auto& widget = Child<QWidget>(dialog, control);
            widget.setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), &widget);
            Press(k);
        });
    };
    const auto tabToCancelAnd = [](Qt::Key k) {
        return Action([=](QWidget& dialog) {
            auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
            QCOMPARE(QApplication::focusWidget(), &edit);
            // Browse comes last: Tab, Tab from the field reaches Cancel, as it did before Browse came.
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), &Child<QPushButton>(dialog, "IDC_OPEN"));
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), &Child<QPushButton>(dialog, "IDC_CANCEL"));
            Press(k);
        });
    };
    QTest::newRow("Escape in the field") << key("IDC_FILENAME", Qt::Key_Escape) << false;
    QTest::newRow("Escape on Cancel") << key("IDC_CANCEL", Qt::Key_Escape) << false;
    QTest::newRow("Enter on a focused Cancel") << tabToCancelAnd(Qt::Key_Return) << true;
    QTest::newRow("Space on a focused Cancel") << tabToCancelAnd(Qt::Key_Space) << true;
    QTest::newRow("close box") << Action([](QWidget& dialog) { dialog.close(); }) << true;
}

void QtDialogTest::fileDialogKeysAndCloseBox() {
    QFETCH(Action, action);
    QFETCH(bool, ends);
    TempFile file(ImageWith({0x05}, 0, 0));
    bool openAfterAction = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        action(dialog);
        openAfterAction = dialog.isVisible();
        if (openAfterAction) {
            dialog.close();
        }
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QCOMPARE(openAfterAction, !ends);
    QCOMPARE(fileName[0], '\0');  // nothing was opened
}

// Browse opens Qt's own open-file dialog (the tests ask for no native one), owned by the file dialog and
// started in the folder of the name in the field, offering save images first. A name typed there and Enter
// fill the field, the focus is on Open, and Enter opens the file.
void QtDialogTest::browseFillsTheFieldAndEnterOpensIt() {
    TempFile file(ImageWith({0x05}, 0, 0), "qu\xC3\xA9st one.srm");
    const std::string missing = file.folder() + "/missing.sav";
    bool chooserShown = false;
    bool opened = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        auto& browse = Child<QPushButton>(dialog, "IDC_BROWSE");
        QCOMPARE(browse.text(), QStringLiteral("&Browse\u2026"));
        WhenShown(QString::fromLatin1(kFileChooserName), [&](QWidget& chooser) {
            chooserShown = true;
            auto* files = qobject_cast<QFileDialog*>(&chooser);
            QVERIFY(files != nullptr);
            QCOMPARE(chooser.parentWidget(), &dialog);
            QCOMPARE(QDir(files->directory()).canonicalPath(), QDir(Local(file.folder())).canonicalPath());
            QCOMPARE(files->nameFilters(), (QStringList{QStringLiteral("Save-RAM images (*.srm *.sav)"),
                                                        QStringLiteral("All files (*)")}));
            QCOMPARE(files->selectedNameFilter(), files->nameFilters().constFirst());
            QCOMPARE(files->fileMode(), QFileDialog::ExistingFile);
            // Set rather than typed: the dialog's own completion would take the Enter.
            auto& name = Child<QLineEdit>(chooser, "fileNameEdit");
            name.setFocus(Qt::OtherFocusReason);
            name.setText(Local(file.path()));
            Press(Qt::Key_Return);
        });
        Click(dialog, "IDC_BROWSE");
        QVERIFY(chooserShown);
        QCOMPARE(edit.text(), Local(file.path()));
        QVERIFY(QTest::qWaitForWindowActive(&dialog, kWindowWait));
        QCOMPARE(QApplication::focusWidget(), &Child<QPushButton>(dialog, "IDC_OPEN"));
        WhenShown(kEditor, [&](QWidget& editor) {
            opened = true;
            Click(editor, "IDC_EXIT");
        });
        Press(Qt::Key_Return);
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, missing.c_str()), 0);
    QVERIFY(opened);
    QCOMPARE(QByteArray(fileName), QByteArray(file.path().c_str()));
}

// A save kept where a Flatpak emulator keeps its own, below the hidden ~/.var: Browse opens in that folder
// when the field names it as "~/...", and Qt's dialog takes a name typed there with "~/" too.
void QtDialogTest::browseReachesAHiddenFolder() {
    TempFile file(ImageWith({0x05}, 0, 0), "placeholder.sav");
    const std::string saves = file.folder() + "/.var/app/org.example.Emulator/saves";
    QVERIFY(QDir().mkpath(Local(saves)));
    const std::string save = saves + "/quest.srm";
    QVERIFY(QFile::copy(Local(file.path()), Local(save)));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", file.folder().c_str());
    bool chooserShown = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        edit.setText(QStringLiteral("~/.var/app/org.example.Emulator/saves/"));
        WhenShown(QString::fromLatin1(kFileChooserName), [&](QWidget& chooser) {
            chooserShown = true;
            auto* files = qobject_cast<QFileDialog*>(&chooser);
            QVERIFY(files != nullptr);
            QCOMPARE(QDir(files->directory()).canonicalPath(), QDir(Local(saves)).canonicalPath());
            auto& name = Child<QLineEdit>(chooser, "fileNameEdit");
            name.setFocus(Qt::OtherFocusReason);
            name.setText(QStringLiteral("~/.var/app/org.example.Emulator/saves/quest.srm"));
            Press(Qt::Key_Return);
        });
        Click(dialog, "IDC_BROWSE");
        QVERIFY(chooserShown);
        QCOMPARE(QDir(edit.text()).canonicalPath(), QDir(Local(save)).canonicalPath());
        Click(dialog, "IDC_CANCEL");
    });

    QtDialogLayer layer;
    const int status = OrvaneMain(layer, "");
    qputenv("HOME", home);
    QCOMPARE(status, 0);
    QVERIFY(chooserShown);
}

// Browse is the last tab stop, after Open and Cancel, reached with Tab or from anywhere with Alt+B. The
// chooser cancelled leaves the name, and the focus where it was.
void QtDialogTest::browseCancelledKeepsTheNameAndTheFocus() {
    int choosersShown = 0;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        auto& browse = Child<QPushButton>(dialog, "IDC_BROWSE");
        QCOMPARE(QApplication::focusWidget(), &edit);
        for (const char* next : {"IDC_OPEN", "IDC_CANCEL", "IDC_BROWSE", "IDC_FILENAME"}) {
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), &Child<QWidget>(dialog, next));
        }
        const auto cancelChooser = [&] {
            WhenShown(QString::fromLatin1(kFileChooserName), [&](QWidget& chooser) {
                ++choosersShown;
                // Nothing in the field names a folder: the working folder.
                QCOMPARE(qobject_cast<QFileDialog*>(&chooser)->directory().canonicalPath(),
                         QDir::current().canonicalPath());
                Press(Qt::Key_Escape);
            });
        };
        cancelChooser();
        Press(Qt::Key_B, Qt::AltModifier);  // from the field
        QVERIFY(QTest::qWaitFor([&] { return choosersShown == 1; }, kWindowWait));
        QVERIFY(QTest::qWaitForWindowActive(&dialog, kWindowWait));
        QCOMPARE(edit.text(), QStringLiteral("typed.sav"));

        browse.setFocus(Qt::TabFocusReason);
        cancelChooser();
        Press(Qt::Key_Space);
        QCOMPARE(choosersShown, 2);
        QVERIFY(QTest::qWaitForWindowActive(&dialog, kWindowWait));
        QCOMPARE(edit.text(), QStringLiteral("typed.sav"));
        QCOMPARE(QApplication::focusWidget(), &browse);
        Click(dialog, "IDC_CANCEL");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, "typed.sav"), 0);
    QCOMPARE(choosersShown, 2);
    QCOMPARE(fileName[0], '\0');
}

// Typing a name offers the entries of the folder typed so far, "~/" as Open reads it; the completer is
// made at the first edit, not before. A completion taken with the keys and Enter opens the file.
void QtDialogTest::nameIsCompletedAsItIsTyped() {
    TempFile file(ImageWith({0x05}, 0, 0), "quest one.srm");
    TempFile other(ImageWith({0x11}, 0, 0), "quest two.sav");
    QVERIFY(QDir(Local(file.folder())).mkdir(QStringLiteral("quests")));
    QVERIFY(QFile(Local(file.folder() + "/.quest hidden")).open(QIODevice::WriteOnly));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", file.folder().c_str());
    bool opened = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        auto& edit = Child<QLineEdit>(dialog, "IDC_FILENAME");
        QVERIFY(edit.completer() == nullptr);  // nothing of it before the first edit
        QTest::keyClicks(&edit, QStringLiteral("~/q"));
        QCompleter* completer = edit.completer();
        QVERIFY(completer != nullptr);
        const auto offered = [completer] {
            QStringList rows;
            const QAbstractItemModel* model = completer->completionModel();
            for (int row = 0; row < model->rowCount(); ++row) {
                rows << model->index(row, 0).data().toString();
            }
            return rows;
        };
        QVERIFY(completer->popup()->isVisible());
        QCOMPARE(offered(), (QStringList{QStringLiteral("~/quests/"), QStringLiteral("~/quest one.srm")}));
        QTest::keyClicks(&edit, QStringLiteral("uest "));
        QVERIFY(completer->popup()->isVisible());
        QCOMPARE(offered(), QStringList{QStringLiteral("~/quest one.srm")});
        Press(Qt::Key_Down);
        Press(Qt::Key_Return);  // takes the completion
        QCOMPARE(edit.text(), QStringLiteral("~/quest one.srm"));
        QVERIFY(!completer->popup()->isVisible());

        // Another folder, by its full name; a dot offers the hidden entries.
        edit.clear();
        QTest::keyClicks(&edit, Local(other.folder() + "/q"));
        QVERIFY(completer->popup()->isVisible());
        QCOMPARE(offered(), QStringList{Local(other.folder() + "/quest two.sav")});
        edit.clear();
        QTest::keyClicks(&edit, QStringLiteral("~/."));
        QVERIFY(completer->popup()->isVisible());
        QCOMPARE(offered(), QStringList{QStringLiteral("~/.quest hidden")});
        Press(Qt::Key_Escape);  // closes the popup alone
        QVERIFY(dialog.isVisible());

        edit.setText(QStringLiteral("~/quest one.srm"));
        WhenShown(kEditor, [&](QWidget& editor) {
            opened = true;
            Click(editor, "IDC_EXIT");
        });
        QTest::keyClick(&edit, Qt::Key_Return);
    });

    QtDialogLayer layer;
    const int status = OrvaneMain(layer, "");
    qputenv("HOME", home);
    QCOMPARE(status, 0);
    QVERIFY(opened);
    QCOMPARE(QByteArray(fileName), QByteArray(file.path().c_str()));
}

void QtDialogTest::editorStartsOnTheSortedCatalogueAndIgnoresEnterAndEscape() {
    const Bytes original = ImageWith({0x11}, 0, 0);
    TempFile file(original);
    bool closed = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        WhenShown(kEditor, [&](QWidget& editor) {
            auto& catalogue = Child<ListBox>(editor, "IDC_CATALOGUE");
            QCOMPARE(QApplication::focusWidget(), &catalogue);

            QStringList sorted;
            for (int id = 0; id < kSkillCount; ++id) {
                sorted << QString::fromLatin1(SkillNames[id]);
            }
            std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return QString::compare(a, b, Qt::CaseInsensitive) < 0;
            });
            QCOMPARE(Rows(editor, "IDC_CATALOGUE"), sorted);

            for (const char* name : {"IDC_CATALOGUE", "IDC_OWNED", "IDC_EQUIPPED"}) {
                QCOMPARE(Child<ListBox>(editor, name).selectedRow(), -1);
            }

            // Escape and Enter with the focus in a list do nothing, even with a row selected.
            ClickRow(editor, "IDC_CATALOGUE", QStringLiteral("Rugal"));
            QCOMPARE(QApplication::focusWidget(), &catalogue);
            Press(Qt::Key_Escape);
            Press(Qt::Key_Return);
            QVERIFY(editor.isVisible());
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11}));

            // Enter or Space on a focused button presses it.
            Child<QPushButton>(editor, "IDC_ADD_SKILL").setFocus(Qt::TabFocusReason);
            Press(Qt::Key_Return);
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11, 0xD3}));
            Child<QPushButton>(editor, "IDC_EQUIP1").setFocus(Qt::TabFocusReason);
            Press(Qt::Key_Space);
            QCOMPARE(Rows(editor, "IDC_EQUIPPED"), Names({0xD3, 0}));
            Press(Qt::Key_Escape);
            QVERIFY(editor.isVisible());

            // The close box ends the editor without saving, and the program with it.
            editor.close();
            closed = !editor.isVisible();
        });
        Click(dialog, "IDC_OPEN");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QVERIFY(closed);
    QVERIFY(file.Read() == original);
}

// Three recorded saves; Alt+H opens the History window on the newest, which has the keyboard; Down and Alt+U
// undo saves 1 and 2, the window closes and the editor shows what the file now holds.
void QtDialogTest::historyUndoesTwoSavesByKeyboard() {
    const ScopedStateFolder state;
    TempFile file(ImageWith({}, 0, 0));
    const std::vector<Bytes> states = RecordThreeSaves(file);
    bool undone = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        WhenShown(kEditor, [&](QWidget& editor) {
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11, 0xD3}));
            WhenShown(kHistory, [&](QWidget& history) {
                QCOMPARE(history.parentWidget(), &editor);
                QCOMPARE(history.windowTitle(), QStringLiteral("Save history"));
                auto& saves = Child<ListBox>(history, "IDC_SAVES");
                QCOMPARE(QApplication::focusWidget(), &saves);
                QCOMPARE(saves.count(), 3);
                QCOMPARE(saves.selectedRow(), 0);
                QVERIFY(saves.rowText(0).startsWith(QStringLiteral("1  ")));
                QVERIFY(saves.rowText(1).endsWith(QStringLiteral("  +Rugal")));
                QCOMPARE(saves.accessibleName(), QStringLiteral("Saves"));
                QVERIFY(Child<QPushButton>(history, "IDC_UNDO").isEnabled());
                QVERIFY(!Child<QPushButton>(history, "IDC_APPLY_AGAIN").isEnabled());
                Press(Qt::Key_Down);
                QCOMPARE(saves.selectedRow(), 1);
                // A mnemonic presses its button as a click does, a moment later.
                Press(Qt::Key_U, Qt::AltModifier);
                QTRY_VERIFY_WITH_TIMEOUT(!history.isVisible(), kWindowWait);
                undone = true;
            });
            Press(Qt::Key_H, Qt::AltModifier);
            QTRY_VERIFY_WITH_TIMEOUT(undone, kWindowWait);
            QVERIFY(QTest::qWaitForWindowActive(&editor, kWindowWait));
            // The keyboard is back where it was, as the window opened.
            QCOMPARE(QApplication::focusWidget(), &Child<ListBox>(editor, "IDC_CATALOGUE"));
            QCOMPARE(Rows(editor, "IDC_OWNED"), Names({0x11}));
            QVERIFY(StatusText(editor).startsWith(
                QStringLiteral("Undid saves 1 to 2: the skills are as they were before ")));
            Click(editor, "IDC_EXIT");
        });
        Click(dialog, "IDC_OPEN");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QVERIFY(undone);
    QVERIFY(file.Read() == states[1]);
}

// A file whose skills another program put back to what they were before its latest save, by a plain copy of
// its bytes: Open says so, in a message box and in the status line; Alt+H and Alt+A write the save again.
void QtDialogTest::historyAppliesAgainASavePutBackByAByteCopy() {
    const ScopedStateFolder state;
    TempFile file(ImageWith({}, 0, 0));
    const std::vector<Bytes> states = RecordThreeSaves(file);
    file.Write(states[2]);
    std::vector<HistoryEntry> entries;
    QVERIFY(ReadHistory(file.path().c_str(), entries).ok());
    SkillRecord putBack;
    QVERIFY(LoadSkillRecord(file.path().c_str(), putBack).ok());
    const QString note = QString::fromUtf8(PutBackNote(entries, putBack).c_str());
    QVERIFY(note.contains(QStringLiteral("Apply Again")));
    bool told = false;
    bool applied = false;

    WhenShown(kFileDialog, [&](QWidget& dialog) {
        WhenShown(kMessage, [&](QWidget& box) {
            told = true;
            auto* message = qobject_cast<QMessageBox*>(&box);
            QCOMPARE(message->text(), note);
            QCOMPARE(message->parentWidget(), &dialog);
            WhenShown(kEditor, [&](QWidget& editor) {
                QCOMPARE(StatusText(editor), note);
                WhenShown(kHistory, [&](QWidget& history) {
                    QVERIFY(Child<QPushButton>(history, "IDC_APPLY_AGAIN").isEnabled());
                    Press(Qt::Key_A, Qt::AltModifier);
                    QTRY_VERIFY_WITH_TIMEOUT(!history.isVisible(), kWindowWait);
                    applied = true;
                });
                Press(Qt::Key_H, Qt::AltModifier);
                QTRY_VERIFY_WITH_TIMEOUT(applied, kWindowWait);
                QVERIFY(QTest::qWaitForWindowActive(&editor, kWindowWait));
                QCOMPARE(Rows(editor, "IDC_EQUIPPED"), Names({0x27, 0x00}));
                QVERIFY(StatusText(editor).startsWith(QStringLiteral("Applied save 1 again: ")));
                Click(editor, "IDC_EXIT");
            });
            Press(Qt::Key_Return);
        });
        Click(dialog, "IDC_OPEN");
    });

    QtDialogLayer layer;
    QCOMPARE(OrvaneMain(layer, file.path().c_str()), 0);
    QVERIFY(told);
    QVERIFY(applied);
    QVERIFY(file.Read() == states[3]);
}

void QtDialogTest::geometryFollowsDialogUnits_data() {
    QTest::addColumn<int>("templateId");
    QTest::newRow("file dialog") << IDD_FILE;
    QTest::newRow("editor") << IDD_EDITOR;
    QTest::newRow("history") << IDD_HISTORY;
}

void QtDialogTest::geometryFollowsDialogUnits() {
    QFETCH(int, templateId);
    const DialogTemplate& tmpl = *FindDialogTemplate(templateId);

    WhenShown(DialogObjectName(templateId), [&](QWidget& dialog) {
        QCOMPARE(dialog.windowTitle(), QString::fromLatin1(tmpl.caption));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.font().pointSize(), tmpl.fontPoints);

        // One dialog unit: a quarter of the letters' mean width across (rounded to whole pixels first), an
        // eighth of the line height down. Every rectangle is scaled by the same units.
        const QFontMetrics metrics(dialog.font());
        const double meanWidth = metrics.horizontalAdvance(
                                     QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                 52.0;
        const double unitX = static_cast<double>(dialog.width()) / tmpl.cx;
        const double unitY = static_cast<double>(dialog.height()) / tmpl.cy;
        QVERIFY(std::abs(unitX * 4 - meanWidth) <= 0.55);
        QVERIFY(std::abs(unitY * 8 - metrics.height()) <= 0.1);
        const auto near = [](int pixels, int units, double unit) {
            return std::abs(pixels - units * unit) <= 1;
        };
        for (int i = 0; i < tmpl.controlCount; ++i) {
            const ControlTemplate& control = tmpl.controls[i];
            QWidget& widget = Child<QWidget>(dialog, control.name);
            const QRect r = widget.geometry();
            // A list is cut to the whole rows that fit in its rectangle, and its border.
            const auto* list = qobject_cast<ListBox*>(&widget);
            const bool heightFits = list == nullptr
                                        ? near(r.height(), control.cy, unitY)
                                        : list->contentsRect().height() % list->rowHeight() == 0 &&
                                              r.height() <= control.cy * unitY + 1 &&
                                              r.height() + list->rowHeight() > control.cy * unitY - 1;
            QVERIFY2(near(r.x(), control.x, unitX) && near(r.y(), control.y, unitY) &&
                         near(r.width(), control.cx, unitX) && heightFits,
                     control.name);
        }

        // Centred on the screen, give or take the window frame, whose size is known only once shown.
        const QSize frame = dialog.frameGeometry().size() - dialog.size();
        const QPoint offCentre = dialog.geometry().center() - dialog.screen()->availableGeometry().center();
        QVERIFY(std::abs(offCentre.x()) <= frame.width() + 1 &&
                std::abs(offCentre.y()) <= frame.height() + 1);
        dialog.close();
    });

    QtDialogLayer layer;
    QCOMPARE(layer.RunModal(templateId,
                            [](Dialog& dialog, DialogMessage message, int) {
                                if (message == DialogMessage::Close) {
                                    dialog.End(0);
                                }
                                return true;
                            }),
             0);
    QCOMPARE(QApplication::font(), desktopFont);  // given back once the dialogs are over
}

// The border of a list as the screen shows it: each edge's line, one logical pixel wide, drawn whole. At a
// fractional scale a logical pixel covers one or two device pixels, so along each edge one of the device
// rows (or columns) it covers must differ from both backgrounds nearly all the way.
void QtDialogTest::listFramesAreWholeAtAnyScale() {
    WhenShown(kEditor, [&](QWidget& editor) {
        // What the window system holds for the window: with xcb, the X server's pixels. The offscreen
        // platform gives those only at one pixel a logical pixel, so there the window paints itself at its
        // own scale.
        const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
        const QImage shown =
            (offscreen ? editor.grab() : editor.screen()->grabWindow(editor.winId())).toImage();
        const qreal ratio = static_cast<qreal>(shown.width()) / editor.width();
        for (const char* name : {"IDC_CATALOGUE", "IDC_OWNED", "IDC_EQUIPPED"}) {
            const auto& list = Child<ListBox>(editor, name);
            // A line is neither the list's background nor the dialog's, which shows where nothing is drawn.
            const QRgb base = list.palette().color(QPalette::Active, QPalette::Base).rgb();
            const QRgb window = editor.palette().color(QPalette::Active, QPalette::Window).rgb();
            const QRect r = list.geometry();
            const int left = static_cast<int>(std::floor(r.left() * ratio));
            const int top = static_cast<int>(std::floor(r.top() * ratio));
            const int right = static_cast<int>(std::ceil((r.right() + 1) * ratio)) - 1;
            const int bottom = static_cast<int>(std::ceil((r.bottom() + 1) * ratio)) - 1;
            const int reach = static_cast<int>(std::ceil(ratio));
            // True when some line within `reach` device pixels of an edge, inwards, is drawn nearly all
            // along.
            const auto drawn = [&](bool horizontal, int from, int step) {
                for (int k = 0; k < reach + 1; ++k) {
                    const int at = from + k * step;
                    const int length = horizontal ? right - left + 1 : bottom - top + 1;
                    int lit = 0;
                    for (int i = length / 10; i < length - length / 10; ++i) {
                        const QPoint p = horizontal ? QPoint(left + i, at) : QPoint(at, top + i);
                        lit += shown.valid(p) && shown.pixel(p) != base && shown.pixel(p) != window ? 1 : 0;
                    }
                    if (lit >= (length - 2 * (length / 10)) * 9 / 10) {
                        return true;
                    }
                }
                return false;
            };
            QVERIFY2(drawn(true, top, 1), name);
            QVERIFY2(drawn(true, bottom, -1), name);
            QVERIFY2(drawn(false, left, 1), name);
            QVERIFY2(drawn(false, right, -1), name);
        }
        editor.close();
    });

    QtDialogLayer layer;
    layer.RunModal(IDD_EDITOR, [](Dialog& dialog, DialogMessage message, int) {
        // Rows as the editor shows them: more than fit in the catalogue, and every row of the equipped pair.
        if (message == DialogMessage::Init) {
            for (int id = 0; id < 40; ++id) {
                dialog.ListAdd(IDC_CATALOGUE, SkillNames[id]);
            }
            for (const char* name : {"Dragon", "Ore Bop", "Rugal 1", "Dragon"}) {
                dialog.ListAdd(IDC_OWNED, name);
            }
            dialog.ListAdd(IDC_EQUIPPED, "Rush 1");
            dialog.ListAdd(IDC_EQUIPPED, "Healing");
        }
        if (message == DialogMessage::Close) {
            dialog.End(0);
        }
        return true;
    });
}

int main(int argc, char** argv) {
    // Offscreen unless told otherwise, so that a desktop's display is never used; run-on-x asks for xcb.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    InstallAccessibility();  // as the program does at its start
    // The open-file dialog is always Qt's own here, never a desktop's, which the test could not drive.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    desktopFont = QApplication::font();
    QtDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_dialog_test.moc"
