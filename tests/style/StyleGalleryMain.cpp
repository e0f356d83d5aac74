// Writes the style gallery as a PNG: style_gallery [file], by default style-gallery.png.
#include "StyleGallery.h"
#include "style/ZORQCineStyle.h"

#include <QApplication>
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
    if (!renderStyleGallery().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
