// Makes one size of the icon theme's PNG from the drawn picture, at build time.
// Usage: tkx-make-icon PICTURE SIZE OUTPUT

#include <QImage>
#include <QString>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PICTURE SIZE OUTPUT\n", argv[0]);
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot read this picture\n", argv[1]);
        return 1;
    }
    const int size = std::stoi(argv[2]);
    const QImage icon =
        picture.size() == QSize(size, size)
            ? picture.convertToFormat(QImage::Format_ARGB32)
            : picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write this picture\n", argv[3]);
        return 1;
    }
    return 0;
}
