#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <Qt>
#include <functional>

class QPainter;
class QStyleOption;
class QWidget;

// Drawing helpers shared by the style's elements; internal to the style.
namespace ZORQCineStyleDrawing {

// Mixes a (weight percent) with b; each term is truncated on its own, and a's alpha stays.
QColor blendColors(const QColor& a, const QColor& b, int percent);

// Fills rect with a top-to-bottom gradient, rendered once per size and colour pair.
void drawGradientRect(QPainter* painter, const QRect& rect, const QColor& topColor,
                      const QColor& bottomColor);
QString gradientCacheKey(const QRect& rect, const QColor& topColor, const QColor& bottomColor);

// A row (Qt::Vertical: along the width) or column of small raised dots.
void drawHandleDots(QPainter* painter, const QStyleOption* option, const QWidget* widget, const QRect& rect,
                    Qt::Orientation orientation);

QString pixmapCacheKey(const QString& name, const QStyleOption* option, const QSize& size);

// Renders into a white pixmap of size once per key and draws it at topLeft; empty sizes draw nothing.
void drawCached(QPainter* painter, const QString& key, const QSize& size, const QPoint& topLeft,
                const std::function<void(QPainter*)>& paint, Qt::GlobalColor fill = Qt::white);

// The rounded one-pixel frame of a button, and a button body inside it.
// A frame with cut corners over the rectangle from (x1, y1) to (x2, y2): the four sides and the point
// inside each corner in one colour, the eight points beside the corners in another.
void drawCutCornerFrame(QPainter* painter, int x1, int y1, int x2, int y2, const QColor& frame,
                        const QColor& beside);
// The outline of the rectangle in one colour, its four corner pixels in another.
void drawOutlineWithSoftCorners(QPainter* painter, const QRect& rect, const QColor& outline,
                                const QColor& corner);
void drawButtonFrame(QPainter* painter, const QStyleOption* option, const QWidget* widget);
void drawButtonPanel(const QStyleOption* option, QPainter* painter, bool hover, const QWidget* widget);

// Loads one of the built-in images and replaces colours by index (index 0 first in the list).
QImage loadImage(const char* const xpm[], std::initializer_list<std::pair<int, QColor>> colours);

inline void line(QPainter* p, int x1, int y1, int x2, int y2);
inline void point(QPainter* p, int x, int y);

// The colours every element derives from its option's palette (current group).
struct Colors {
    Colors(const QStyleOption* option, const QWidget* widget);

    QColor window, base, button, text, windowText, highlight;
    QColor outline;    // Window darker by 178
    QColor background; // the widget's background role, else Window
    QColor corner;     // background and outline, half and half
    QColor baseTop, baseBottom, hoverBase, hoverDark, hover, hoverInner;
    QColor textMid, textLight, buttonLight, buttonDark, gradientTop, gradientBottom;
    QColor hoverTop, hoverBottom, deepGrey;
    QColor midGrey, buttonDark120, buttonLight101, tabLight, buttonTint85, tabTint, progressCorner;
    QColor faceLight, faceDark, focusTop, focusBottom;
};

} // namespace ZORQCineStyleDrawing

#include <QPainter>

namespace ZORQCineStyleDrawing {
inline void line(QPainter* p, int x1, int y1, int x2, int y2) {
    p->drawLine(x1, y1, x2, y2);
}
inline void point(QPainter* p, int x, int y) {
    p->drawPoint(x, y);
}
} // namespace ZORQCineStyleDrawing
