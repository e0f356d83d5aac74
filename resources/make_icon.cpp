// Draws the 16x16 window icon and the product logo at build time, so the repository holds no binary image.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

// The logo: the icon's key, large, beside a strip of film frames.
QImage drawLogo() {
    QImage image(400, 158, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x24, 0x2c));
    painter.drawRoundedRect(0, 0, 400, 158, 18, 18);
    painter.setBrush(QColor(0xf0, 0xb4, 0x28));
    painter.drawEllipse(24, 39, 80, 80);
    painter.drawRect(96, 71, 120, 16);
    painter.drawRect(170, 87, 10, 24);
    painter.drawRect(196, 87, 10, 34);
    painter.setBrush(QColor(0x20, 0x24, 0x2c));
    painter.drawEllipse(46, 61, 36, 36);
    painter.setBrush(QColor(0xd8, 0xdc, 0xe4));
    painter.drawRect(240, 34, 136, 90);
    painter.setBrush(QColor(0x20, 0x24, 0x2c));
    for (int i = 0; i < 6; ++i) {
        painter.drawRect(248 + i * 21, 40, 11, 8);
        painter.drawRect(248 + i * 21, 110, 11, 8);
    }
    for (int i = 0; i < 3; ++i)
        painter.drawRect(248 + i * 42, 54, 36, 50);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_icon <icon.png> [<logo.png>]\n");
        return 1;
    }
    if (argc == 3 && !drawLogo().save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return 1;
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
