// Draws the 16x16 window icon at build time, so the repository holds no binary image.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.png>\n");
        return 1;
    }
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x24, 0x2c));
    painter.drawRoundedRect(0, 0, 16, 16, 3, 3);
    // A key: a ring and a shaft with two teeth.
    painter.setBrush(QColor(0xf0, 0xb4, 0x28));
    painter.drawEllipse(2, 4, 7, 7);
    painter.drawRect(8, 7, 6, 2);
    painter.drawRect(11, 9, 1, 2);
    painter.drawRect(13, 9, 1, 3);
    painter.setBrush(QColor(0x20, 0x24, 0x2c));
    painter.drawEllipse(4, 6, 3, 3);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
