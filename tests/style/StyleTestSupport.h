#pragma once

#include "style/ZORQCineStyle.h"
#include "style/ZORQCineStylePrivate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>

// Reaches the animation state that the style keeps to itself.
class ZORQCineStyleTestAccess {
public:
    static ZORQCineStylePrivate* data(ZORQCineStyle& style) { return style.d; }
};

// A colour no element draws, so that untouched pixels are told from painted ones.
inline const QColor kSentinel(255, 0, 255);

// Renders with a fresh pixmap cache into an image of device pixel ratio 1, pre-filled with the sentinel.
inline QImage renderStyled(const QSize& size, const std::function<void(QPainter*)>& paint) {
    QPixmapCache::clear();
    QImage image(size, QImage::Format_ARGB32);
    image.setDevicePixelRatio(1);
    image.fill(kSentinel);
    QPainter painter(&image);
    paint(&painter);
    painter.end();
    return image;
}

// A colour compared by its 8-bit RGB value, however it was made (darker() gives HSV colours).
struct Rgb {
    Rgb(const QColor& colour) : value(colour.rgb()) {}
    QRgb value;
    int red() const { return qRed(value); }
    int green() const { return qGreen(value); }
    int blue() const { return qBlue(value); }
    explicit operator QColor() const { return QColor(value); }
    friend bool operator==(const Rgb& a, const Rgb& b) { return a.value == b.value; }
    friend bool operator!=(const Rgb& a, const Rgb& b) { return a.value != b.value; }
    friend void PrintTo(const Rgb& c, std::ostream* os) { *os << QColor(c.value).name().toStdString(); }
};

inline Rgb pixel(const QImage& image, int x, int y) {
    return Rgb(QColor(image.pixel(x, y)));
}

// Within tol in every channel: gradients put their end colours half a pixel inside.
inline bool near(const Rgb& a, const Rgb& b, int tol = 8) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// The program's look for the application while it lives: this style and its palette, as the window sets
// them; the look before comes back at its end.
class ProgramLook {
public:
    ProgramLook() : m_style(QApplication::style()->name()), m_palette(QApplication::palette()) {
        auto* style = new ZORQCineStyle;
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    ~ProgramLook() {
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_palette);
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QString m_style;
    QPalette m_palette;
};

// The brightest grey within rect: on the dark palette, that of the text drawn there.
inline int brightestGrey(const QImage& image, const QRect& rect) {
    int most = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            most = std::max(most, qGray(image.pixel(x, y)));
    return most;
}

// The colour most pixels within rect have: the background of a field.
inline Rgb commonestColour(const QImage& image, const QRect& rect) {
    std::map<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return Rgb(QColor(most == counts.end() ? QRgb(0) : most->first));
}

// An option carrying the style's palette in the group that the state selects.
template <typename Option>
Option styledOption(const ZORQCineStyle& style, const QRect& rect, QStyle::State state) {
    Option option;
    option.rect = rect;
    option.state = state;
    option.palette = style.standardPalette();
    option.palette.setCurrentColorGroup((state & QStyle::State_Enabled) ? QPalette::Active
                                                                        : QPalette::Disabled);
    return option;
}
