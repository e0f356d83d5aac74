/*
 * Implements the style's shared painting helpers: colour mixing, cached gradient fills, handle
 * dots, cut-corner button frames and panels, and a set of palette-derived colours. Gradient fills
 * and drawCached both go through QPixmapCache: a string key picks a pixmap that is rendered once
 * and reused on later calls. drawButtonPanel fills the inset body with a state-dependent gradient,
 * then calls drawButtonFrame, which draws the outline through drawCutCornerFrame and adds bevel
 * lines. Colors gathers, per construction, the shades that elements derive from the option's
 * palette and the widget's background role.
 */
#include "style/ZORQCineStyleDrawing.h"

#include "style/ZORQCineStyleImages.h"

#include <QImage>
#include <QLinearGradient>
#include <QPixmapCache>
#include <QStyleOption>
#include <QWidget>

namespace ZORQCineStyleDrawing {

// Weighted mix per channel, with each term truncated on its own: red 200 and 100 at 50 give 100 +
// 50 = 150, while 255 and 0 at 33 give 8415/100 = 84. Percent 100 returns a's channels and 0
// returns b's. Alpha is always a's because result starts as a copy.
QColor blendColors(const QColor& a, const QColor& b, int percent) {
    QColor result = a;
    result.setRed(a.red() * percent / 100 + b.red() * (100 - percent) / 100);
    result.setGreen(a.green() * percent / 100 + b.green() * (100 - percent) / 100);
    result.setBlue(a.blue() * percent / 100 + b.blue() * (100 - percent) / 100);
    return result;
}

// Only width and height go into the key, not position, so equal-sized rects anywhere share one
// pixmap. rgba() includes alpha, so colours that differ only in transparency get separate entries.
QString gradientCacheKey(const QRect& rect, const QColor& topColor, const QColor& bottomColor) {
    return QString::asprintf("%dx%d-%x-%x", rect.width(), rect.height(), topColor.rgba(), bottomColor.rgba());
}

void drawGradientRect(QPainter* painter, const QRect& rect, const QColor& topColor,
                      const QColor& bottomColor) {
    const int w = rect.width();
    const int h = rect.height();
    // Empty or negative sizes return before a zero-sized pixmap or a cache entry is created.
    if (w <= 0 || h <= 0)
        return;
    const QString key = gradientCacheKey(rect, topColor, bottomColor);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(w, h);
        // The white fill gives gradient colours with alpha a defined backdrop to composite over,
        // since a fresh pixmap's contents are not initialised.
        pixmap.fill(Qt::white);
        QPainter p(&pixmap);
        // The gradient runs down one column from row 0 to row h-1, so the first row is exactly
        // topColor and the last exactly bottomColor; for w=10, cx is 4.
        const int cx = (w - 1) / 2;
        QLinearGradient gradient(cx, 0, cx, h - 1);
        gradient.setColorAt(0, topColor);
        gradient.setColorAt(1, bottomColor);
        p.fillRect(QRect(0, 0, w, h), gradient);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    // The cached pixmap matches rect's size, so it is drawn without scaling.
    painter->drawPixmap(rect, pixmap);
}

// With no widget, the Window role stands in for the background.
static QColor backgroundOf(const QStyleOption* option, const QWidget* widget) {
    return widget ? option->palette.color(widget->backgroundRole()) : option->palette.color(QPalette::Window);
}

// Dots repeat at a pitch of the dot's size plus 2, and the count is found by integer division, so
// leftover pixels stay empty. For example, a 20-pixel-high rect with a 3-pixel dot gives pitch 5
// and 4 dots at offsets 0, 5, 10 and 15.
void drawHandleDots(QPainter* painter, const QStyleOption* option, const QWidget* widget, const QRect& rect,
                    Qt::Orientation orientation) {
    const QColor shade = option->palette.color(QPalette::Window).darker(178);
    const QColor background = backgroundOf(option, widget);
    const QColor first = blendColors(background, shade, 50);
    const QColor base = option->palette.color(QPalette::Base);
    // Recolours palette entries 1 to 3 of the built-in image to a ramp from the edge blend through
    // a midpoint to Base.
    const QImage dot = loadImage(ZORQCineStyleImages::handleDotXpm,
                                 {{1, first}, {2, blendColors(first, base, 50)}, {3, base}});
    // Only Qt::Vertical lays the dots in a row across the width; any other value stacks them down
    // the height.
    if (orientation != Qt::Vertical) {
        const int n = rect.height() / (dot.height() + 2);
        for (int i = 0; i < n; ++i)
            painter->drawImage(rect.left(), rect.top() + i * (dot.height() + 2), dot);
    } else {
        const int n = rect.width() / (dot.width() + 2);
        for (int i = 0; i < n; ++i)
            painter->drawImage(rect.left() + i * (dot.width() + 2), rect.top(), dot);
    }
}

// The key combines name, state flags, active subcontrols (0 for non-complex options), the
// palette's cacheKey and the size, so a change in any of them renders a fresh pixmap.
QString pixmapCacheKey(const QString& name, const QStyleOption* option, const QSize& size) {
    const auto* complex = qstyleoption_cast<const QStyleOptionComplex*>(option);
    return QString::asprintf("%s-%d-%d-%lld-%dx%d", name.toLatin1().constData(), int(option->state),
                             complex ? int(complex->activeSubControls) : 0,
                             static_cast<long long>(option->palette.cacheKey()), size.width(), size.height());
}

// The paint callback runs only on a cache miss, so it must draw nothing that the key does not
// encode, or a stale image will be reused.
void drawCached(QPainter* painter, const QString& key, const QSize& size, const QPoint& topLeft,
                const std::function<void(QPainter*)>& paint, Qt::GlobalColor fill) {
    if (size.width() <= 0 || size.height() <= 0)
        return;
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(size);
        pixmap.fill(fill);
        QPainter p(&pixmap);
        paint(&p);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    // The pixmap is drawn unscaled with its corner at topLeft.
    painter->drawPixmap(topLeft, pixmap);
}

// Indices at or beyond the image's colour count are skipped silently rather than extending the
// colour table.
QImage loadImage(const char* const xpm[], std::initializer_list<std::pair<int, QColor>> colours) {
    QImage image(xpm);
    for (const auto& [index, colour] : colours)
        if (index < image.colorCount())
            image.setColor(index, colour.rgba());
    return image;
}

// With x1=0 and x2=9, the top side spans x 2..7, frame-coloured points sit at (1,1) and its
// mirrors, and beside-coloured points sit at (1,0) and (0,1). The outer corner pixel (0,0) is
// never painted, so whatever is underneath shows through.
void drawCutCornerFrame(QPainter* painter, int x1, int y1, int x2, int y2, const QColor& frame,
                        const QColor& beside) {
    painter->setPen(frame);
    line(painter, x1 + 2, y1, x2 - 2, y1);
    line(painter, x1 + 2, y2, x2 - 2, y2);
    line(painter, x1, y1 + 2, x1, y2 - 2);
    line(painter, x2, y1 + 2, x2, y2 - 2);
    point(painter, x1 + 1, y1 + 1);
    point(painter, x2 - 1, y1 + 1);
    point(painter, x1 + 1, y2 - 1);
    point(painter, x2 - 1, y2 - 1);
    painter->setPen(beside);
    for (const QPoint& p : {QPoint(x1 + 1, y1), QPoint(x2 - 1, y1), QPoint(x1 + 1, y2), QPoint(x2 - 1, y2),
                            QPoint(x1, y1 + 1), QPoint(x2, y1 + 1), QPoint(x1, y2 - 1), QPoint(x2, y2 - 1)})
        painter->drawPoint(p);
}

void drawOutlineWithSoftCorners(QPainter* painter, const QRect& rect, const QColor& outline,
                                const QColor& corner) {
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    // The rect is shrunk by one because a one-pixel pen outlines to right()+1; this keeps the
    // outline on the rect's own pixels.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->setPen(corner);
    painter->drawPoint(rect.topLeft());
    painter->drawPoint(rect.topRight());
    painter->drawPoint(rect.bottomLeft());
    painter->drawPoint(rect.bottomRight());
}

void drawButtonFrame(QPainter* painter, const QStyleOption* option, const QWidget* widget) {
    const QRect& r = option->rect;
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const QPalette& pal = option->palette;
    const QColor button = pal.color(QPalette::Button);
    const QColor dark = pal.color(QPalette::Window).darker(178);
    const QColor corner = blendColors(backgroundOf(option, widget), dark, 50);
    // Checked buttons (State_On) share the pressed look.
    const bool down = option->state & (QStyle::State_Sunken | QStyle::State_On);
    const QPen savedPen = painter->pen();
    drawCutCornerFrame(painter, x1, y1, x2, y2, dark, corner);
    // The top and left inner bevel gets darker when down and lighter when up. The bottom and right
    // bevel below is darker in both cases.
    painter->setPen(down ? button.darker(118) : button.lighter(104));
    line(painter, x1 + 2, y1 + 1, x2 - 2, y1 + 1);
    line(painter, x1 + 1, y1 + 2, x1 + 1, y2 - 2);
    painter->setPen(down ? button.darker(110) : button.darker(105).darker(102));
    line(painter, x1 + 2, y2 - 1, x2 - 2, y2 - 1);
    line(painter, x2 - 1, y1 + 2, x2 - 1, y2 - 2);
    painter->setPen(savedPen);
}

void drawButtonPanel(const QStyleOption* option, QPainter* painter, bool hover, const QWidget* widget) {
    const QPen savedPen = painter->pen();
    const QPalette& pal = option->palette;
    const QColor button = pal.color(QPalette::Button);
    const QColor window = pal.color(QPalette::Window);
    const bool enabled = option->state & QStyle::State_Enabled;
    // Disabled auto-raise buttons get no body fill, only the frame. The one-pixel inset keeps the
    // gradient off the outline, which is drawn afterwards.
    if (enabled || !(option->state & QStyle::State_AutoRaise)) {
        const QRect inner = option->rect.adjusted(1, 1, -1, -1);
        // The pressed state is tested before hover, so a hovered pressed button still gets the
        // pressed gradient.
        if (option->state & (QStyle::State_Sunken | QStyle::State_On))
            drawGradientRect(painter, inner, button.darker(114), button.darker(106));
        else if (hover)
            drawGradientRect(painter, inner, window.lighter(105), window.darker(102));
        else
            drawGradientRect(painter, inner, button.lighter(104), button.darker(105));
    }
    drawButtonFrame(painter, option, widget);
    painter->setPen(savedPen);
}

// Each instance reads the palette once. The fixed RGB values ignore the palette, and focusTop and
// focusBottom copy other members rather than computing new shades.
Colors::Colors(const QStyleOption* option, const QWidget* widget) {
    const QPalette& pal = option->palette;
    window = pal.color(QPalette::Window);
    base = pal.color(QPalette::Base);
    button = pal.color(QPalette::Button);
    text = pal.color(QPalette::Text);
    windowText = pal.color(QPalette::WindowText);
    highlight = pal.color(QPalette::Highlight);
    outline = window.darker(178);
    background = backgroundOf(option, widget);
    corner = blendColors(background, outline, 50);
    baseTop = base.darker(101);
    baseBottom = base.darker(106);
    hoverBase = blendColors(base.darker(105), highlight, 70);
    hoverDark = QColor(0x41, 0x46, 0x2E);
    hover = blendColors(button, highlight, 35);
    hoverInner = blendColors(button, highlight, 58);
    textMid = blendColors(window, text, 50);
    textLight = blendColors(window.lighter(250), text.lighter(250), 50);
    buttonLight = button.lighter(105);
    buttonDark = button.darker(115);
    gradientTop = QColor(0x80, 0x80, 0x80);
    gradientBottom = QColor(0x31, 0x31, 0x31);
    hoverTop = QColor(0x4B, 0x3C, 0x2E);
    hoverBottom = QColor(0x5E, 0x75, 0x2B);
    deepGrey = QColor(0x27, 0x27, 0x27);
    midGrey = QColor(0x60, 0x60, 0x60);
    buttonDark120 = button.darker(120);
    buttonLight101 = button.lighter(101);
    tabLight = buttonLight101.lighter(105);
    buttonTint85 = blendColors(button, highlight, 85);
    tabTint = buttonTint85.lighter(105);
    progressCorner = blendColors(hover, base, 50);
    faceLight = button.lighter(104);
    faceDark = QColor(49, 49, 49);
    focusTop = buttonLight101;
    focusBottom = buttonTint85;
}

} // namespace ZORQCineStyleDrawing
