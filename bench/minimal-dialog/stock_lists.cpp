// A dialog with three stock Qt list widgets, filled one row at a time as the editor fills its lists: what a
// stock list sends assistive technology for the same rows.
//   stock-lists [ROWS...]   (default 256 4 2: the catalogue, the sample's owned skills, the equipped pair)

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList counts = application.arguments().mid(1);
    if (counts.isEmpty()) {
        counts = {QStringLiteral("256"), QStringLiteral("4"), QStringLiteral("2")};
    }
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("stock"));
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
