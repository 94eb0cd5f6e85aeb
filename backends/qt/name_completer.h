#pragma once

// Completion of a file name as it is typed: the entries of the folder named so far.

#include <QCompleter>
#include <QString>

class QAbstractItemView;
class QLineEdit;
class QStringListModel;

class NameCompleter final : public QCompleter {
  public:
    explicit NameCompleter(QLineEdit* field);

    // Offers the entries of the folder that `text` names up to its last '/' (the working folder when it
    // names none), unless they are on offer already.
    void Follow(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QStringListModel* entries_;
    QAbstractItemView* popup_ = nullptr;
    QString listed_;  // what the entries on offer were listed for
};
