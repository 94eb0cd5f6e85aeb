// Prints a picture as a window's _NET_WM_ICON holds it: width, height, then each pixel as one 32-bit ARGB
// number (not premultiplied), in rows from the top, all as decimal numbers joined by ", ", the way xprop
// prints the property. Lets a script find the picture among the icons of a window.
//   orvane-icon-pixels PNG_FILE

#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-icon-pixels PNG_FILE\n");
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "orvane-icon-pixels: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%d, %d", image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            std::printf(", %u", static_cast<unsigned>(image.pixel(x, y)));
        }
    }
    std::printf("\n");
    return 0;
}
