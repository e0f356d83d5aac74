// Writes the style gallery as a PNG: style_gallery [file [x y w h scale]], by default style-gallery.png;
// the optional rectangle is cut out and enlarged, pixel for pixel, to inspect details.
#include "StyleGallery.h"
#include "style/ZORQCineStyle.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    auto* style = new ZORQCineStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("style-gallery.png");
    QImage image = renderStyleGallery();
    if (argc > 6) {
        const QRect part(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        const int scale = std::max(1, std::atoi(argv[6]));
        image = image.copy(part).scaled(part.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
