// A Qt 6 program that shows one dialog with one line of text, and nothing else.

#include <QApplication>
#include <QDialog>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("minimal"));
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    QLabel label(QStringLiteral("A dialog."), &dialog);
    return dialog.exec();
}
