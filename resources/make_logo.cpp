// Draws the product logo shown in the About dialog at build time, so the repository holds no binary
// image: a film strip crossed by a key, in the colours of the window icon.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo <output.png>\n");
        return 1;
    }
    const QColor dark(0x20, 0x24, 0x2c);
    const QColor gold(0xf0, 0xb4, 0x28);
    const QColor grey(0x6a, 0x70, 0x7c);

    QImage image(400, 158, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The film strip with its perforations.
    painter.setBrush(dark);
    painter.drawRoundedRect(0, 24, 400, 110, 14, 14);
    painter.setBrush(grey);
    for (int x = 14; x < 390; x += 34) {
        painter.drawRoundedRect(x, 34, 18, 12, 3, 3);
        painter.drawRoundedRect(x, 112, 18, 12, 3, 3);
    }

    // The key: a ring with a hole, a shaft and three teeth.
    painter.setBrush(gold);
    QPainterPath ring;
    ring.addEllipse(QPointF(92, 79), 44, 44);
    ring.addEllipse(QPointF(92, 79), 18, 18);
    painter.drawPath(ring);
    painter.drawRoundedRect(128, 70, 232, 18, 6, 6);
    painter.drawRect(300, 88, 14, 22);
    painter.drawRect(324, 88, 14, 30);
    painter.drawRect(346, 88, 12, 18);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
