// A dialog with three stock Qt list widgets, filled one row at a time as the editor fills its lists: what a
// stock list sends assistive technology for the same rows, and the time stock Qt takes to show them in a
// window of the editor's size, in the editor's font.
//   stock-lists [ROWS...]   (default 256 4 2: the catalogue, the sample's owned skills, the equipped pair)

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList counts = application.arguments().mid(1);
    if (counts.isEmpty()) {
        counts = {QStringLiteral("256"), QStringLiteral("4"), QStringLiteral("2")};
    }
    // The editor's template: 264 by 200 dialog units of an 8-point sans-serif face, a unit being a quarter
    // of the letters' mean width across and an eighth of the line's height down.
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("stock"));
    dialog.setFixedSize((264 * baseX + 2) / 4, (200 * baseY + 4) / 8);
    auto* layout = new QHBoxLayout(&dialog);
    for (const QString& count : counts) {
        auto* list = new QListWidget(&dialog);
        layout->addWidget(list);
        for (int row = 0; row < count.toInt(); ++row) {
            list->addItem(QStringLiteral("Row %1").arg(row));
        }
    }
    return dialog.exec();
}
