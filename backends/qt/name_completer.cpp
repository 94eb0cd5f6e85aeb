#include "backends/qt/name_completer.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <cstdlib>

NameCompleter::NameCompleter(QLineEdit* field) : QCompleter(field), entries_(new QStringListModel(this)) {
    setModel(entries_);
    // File names differ by case here; the entries are listed in no order that the completer could rely on.
    setCaseSensitivity(Qt::CaseSensitive);
    setModelSorting(QCompleter::UnsortedModel);
    setCompletionMode(QCompleter::PopupCompletion);
    setMaxVisibleItems(10);
    // Made here, once: the completer makes its popup on first use, and this filter sees the events of that
    // making, when asking for the popup again would make another.
    popup_ = popup();
    popup_->setObjectName(QStringLiteral("NameCompletions"));
    // A folder chosen from the list is listed in its turn, as a folder typed up to its '/' is.
    connect(
        this, qOverload<const QString&>(&QCompleter::activated), this,
        [this, field](const QString& text) {
            if (text.endsWith(QLatin1Char('/')) && field->text() == text) {
                Follow(text);
                setCompletionPrefix(text);
                complete();
            }
        },
        Qt::QueuedConnection);  // after the field has taken the text
}

// Enter with no completion chosen is Enter in the field, which presses the dialog's default button: a name
// typed in full opens with one Enter, though the list still offers it.
bool NameCompleter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && popup_ != nullptr && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !popup_->currentIndex().isValid()) {
            popup_->hide();
            QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(widget(), &again);
            return true;
        }
    }
    return QCompleter::eventFilter(watched, event);
}

void NameCompleter::Follow(const QString& text) {
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString typedFolder = text.left(slash + 1);
    // Hidden entries are offered once the name typed begins with a dot, as shells and file dialogs do.
    const bool hidden = text.mid(slash + 1).startsWith(QLatin1Char('.'));
    const QString key = typedFolder + (hidden ? QStringLiteral("\n.") : QString());
    if (key == listed_ && entries_->rowCount() > 0) {
        return;
    }
    listed_ = key;

    // "~/" is the home folder, as Open reads it; the offered names keep the "~/" that was typed.
    QString folder = typedFolder.isEmpty() ? QStringLiteral(".") : typedFolder;
    const char* home = std::getenv("HOME");
    if (typedFolder.startsWith(QStringLiteral("~/")) && home != nullptr && home[0] != '\0') {
        folder = QFile::decodeName(home) + typedFolder.mid(1);
    }
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
    if (hidden) {
        filters |= QDir::Hidden;
    }
    QStringList offered;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(filters, QDir::Name | QDir::DirsFirst)) {
        offered << typedFolder + entry.fileName() + (entry.isDir() ? QStringLiteral("/") : QString());
    }
    entries_->setStringList(offered);
}
