// The primitive elements: frames, panels, indicators and handles.
#include "style/ZORQCineStyle.h"
#include "style/ZORQCineStyleDrawing.h"
#include "style/ZORQCineStyleImages.h"

#include <QMainWindow>
#include <QPainterPath>
#include <QStyleOption>
#include <QWidget>

using namespace ZORQCineStyleDrawing;
namespace Img = ZORQCineStyleImages;

namespace {

// Outline of r with cut corners: outline lines, corner pixels in the corner colour.
void drawRoundedBox(QPainter* p, const QRect& r, const QColor& outline, const QColor& corner) {
    // The four lines stop one pixel short of each end, so the corner pixels are left for the
    // corner colour drawn after them.
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    p->setPen(outline);
    line(p, x1 + 1, y1, x2 - 1, y1);
    line(p, x1 + 1, y2, x2 - 1, y2);
    line(p, x1, y1 + 1, x1, y2 - 1);
    line(p, x2, y1 + 1, x2, y2 - 1);
    p->setPen(corner);
    point(p, x1, y1);
    point(p, x2, y1);
    point(p, x1, y2);
    point(p, x2, y2);
}

// A pixel is filled rather than drawn with a pen, so the painter's pen does not change.
void fillPixel(QPainter* p, int x, int y, const QColor& c) {
    p->fillRect(QRect(x, y, 1, 1), c);
}
void fillRun(QPainter* p, int x1, int y1, int x2, int y2, const QColor& c) {
    p->fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), c);
}

// The widget's own background role is used when there is a widget; otherwise the palette's Window
// brush.
QBrush backgroundBrush(const QStyleOption* option, const QWidget* widget) {
    return widget ? option->palette.brush(widget->backgroundRole()) : option->palette.brush(QPalette::Window);
}

// The frame of panels, line edits and group boxes.
void drawFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget, const Colors& c,
               bool lineEdit) {
    const QRect r = option->rect;
    // Nothing is drawn for a non-frame option or for a rectangle less than 2 pixels in either
    // direction, since the corner arithmetic below needs at least two pixels on each side.
    if (!qstyleoption_cast<const QStyleOptionFrame*>(option) || r.width() < 2 || r.height() < 2)
        return;
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    // Focus colours apply only to an enabled widget that has focus.
    const bool focus = (option->state & QStyle::State_Enabled) && (option->state & QStyle::State_HasFocus);
    painter->save();
    const QColor edge = focus ? c.hover : c.outline;
    const QWidget* parent = widget ? widget->parentWidget() : nullptr;
    // For a line edit inside a parent, the corners blend toward the parent's background so they
    // match what shows around the field; any other frame blends toward the window colour.
    const QColor surround = lineEdit && parent ? option->palette.color(parent->backgroundRole()) : c.window;
    const QColor corner = blendColors(surround, edge, 50);
    // Each edge stops two pixels short of the corners, and the eight pixels next to the corners
    // get the half-blend colour, which rounds the outline.
    fillRun(painter, x1 + 2, y1, x2 - 2, y1, edge);
    fillRun(painter, x1, y1 + 2, x1, y2 - 2, edge);
    fillRun(painter, x1 + 2, y2, x2 - 2, y2, edge);
    fillRun(painter, x2, y1 + 2, x2, y2 - 2, edge);
    for (const QPoint& p : {QPoint(x1 + 1, y1), QPoint(x2 - 1, y1), QPoint(x1, y1 + 1), QPoint(x1, y2 - 1),
                            QPoint(x1 + 1, y2), QPoint(x2 - 1, y2), QPoint(x2, y1 + 1), QPoint(x2, y2 - 1)})
        fillPixel(painter, p.x(), p.y(), corner);
    // A frame that is neither raised nor sunken gets only the four diagonal inner pixels in the
    // edge colour; the painter is restored before the early return, as the save above needs.
    if (!(option->state & (QStyle::State_Raised | QStyle::State_Sunken))) {
        painter->setPen(edge);
        point(painter, x1 + 1, y1 + 1);
        point(painter, x2 - 1, y1 + 1);
        point(painter, x1 + 1, y2 - 1);
        point(painter, x2 - 1, y2 - 1);
        painter->restore();
        return;
    }
    // Bevel colours are mixed from the widget's background role when there is a widget, otherwise
    // from the base colour.
    const QColor role = widget ? option->palette.color(widget->backgroundRole()) : c.base;
    QColor first, second;
    // The first colour goes on the inner top and left lines and the second on the inner bottom and
    // right: lighter then darker for a raised frame, and blends of the background with the
    // highlight (focused) or with the outline (otherwise) for a sunken one.
    if (option->state & QStyle::State_Raised) {
        first = focus ? c.highlight.lighter(101) : c.button.lighter(101);
        second = focus ? c.highlight.darker(130) : c.button.darker(130);
    } else if (focus) {
        first = blendColors(role, c.highlight.darker(130), 10);
        second = blendColors(role, c.highlight, 10);
    } else {
        first = blendColors(role, c.outline, 30);
        second = blendColors(role, c.outline, 80);
    }
    const QColor innerCorner = focus ? c.hover : c.outline.darker(112);
    fillRun(painter, x1 + 2, y1 + 1, x2 - 2, y1 + 1, first);
    fillRun(painter, x1 + 1, y1 + 2, x1 + 1, y2 - 2, first);
    fillPixel(painter, x1 + 1, y1 + 1, innerCorner);
    fillPixel(painter, x2 - 1, y1 + 1, innerCorner);
    fillPixel(painter, x1 + 1, y2 - 1, innerCorner);
    // The bottom and right lines come after the top and left, and the inner corner pixels are
    // painted after both, so the corners keep the inner corner colour.
    fillRun(painter, x1 + 2, y2 - 1, x2 - 2, y2 - 1, second);
    fillRun(painter, x2 - 1, y1 + 2, x2 - 1, y2 - 2, second);
    fillPixel(painter, x1 + 1, y2 - 1, innerCorner);
    fillPixel(painter, x2 - 1, y2 - 1, innerCorner);
    fillPixel(painter, x2 - 1, y1 + 1, innerCorner);
    painter->restore();
}

// The frame is drawn with the tab strip's overlap area clipped out, so no outline crosses the
// tabs.
void drawTabWidgetFrame(const QStyleOptionTabWidgetFrame* tw, QPainter* painter, const QWidget* widget,
                        const Colors& c, int overlap) {
    const QRect r = tw->rect;
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const bool reverse = tw->direction == Qt::RightToLeft;
    painter->save();
    const int tabW = tw->tabBarSize.width(), tabH = tw->tabBarSize.height();
    const int cornerW = tw->leftCornerWidgetSize.width(), cornerH = tw->leftCornerWidgetSize.height();
    // Top and bottom tab strips start after the left corner widget; in right-to-left they end
    // there instead: x2 = 399, tabW = 200 and cornerW = 30 give 399 - 200 - 30 + 1 = 170.
    const int northX = reverse ? x2 - tabW - cornerW + 1 : x1 + cornerW;
    QRect tabs;
    switch (tw->shape) {
    case QTabBar::RoundedNorth:
        tabs = QRect(northX, y1, tabW, overlap);
        break;
    case QTabBar::RoundedSouth:
        tabs = QRect(northX, y2 - overlap + 1, tabW, overlap);
        break;
    case QTabBar::RoundedWest:
        tabs = QRect(x1, y1 + cornerH, overlap, tabH);
        break;
    // drawPrimitive only calls here for the four rounded shapes, so the default case covers
    // RoundedEast.
    default:
        tabs = QRect(x2 - overlap + 1, y1 + cornerH, overlap, tabH);
        break;
    }
    painter->setClipRegion(QRegion(r).subtracted(QRegion(tabs)));
    painter->setPen(c.outline);
    line(painter, x1 + 2, y1, x2 - 2, y1);
    line(painter, x1, y1 + 2, x1, y2 - 2);
    line(painter, x2, y1 + 2, x2, y2 - 2);
    line(painter, x1 + 2, y2, x2 - 2, y2);
    point(painter, x1 + 1, y1 + 1);
    point(painter, x2 - 1, y1 + 1);
    point(painter, x1 + 1, y2 - 1);
    point(painter, x2 - 1, y2 - 1);
    painter->setPen(c.buttonLight);
    line(painter, x1 + 1, y1 + 2, x1 + 1, y2 - 2);
    line(painter, x1 + 2, y1 + 1, x2 - 2, y1 + 1);
    painter->setPen(c.buttonDark);
    line(painter, x2 - 1, y1 + 2, x2 - 1, y2 - 2);
    line(painter, x1 + 2, y2 - 1, x2 - 2, y2 - 1);
    // The eight pixels beside the cut corners are drawn in the corner colour after the lines.
    painter->setPen(c.corner);
    for (const QPoint& p : {QPoint(x1, y2 - 1), QPoint(x1 + 1, y2), QPoint(x2, y2 - 1), QPoint(x2 - 1, y2),
                            QPoint(x2, y1 + 1), QPoint(x2 - 1, y1), QPoint(x1, y1 + 1), QPoint(x1 + 1, y1)})
        painter->drawPoint(p);
    painter->restore();
    Q_UNUSED(widget);
}

// Triangular tab shapes fail this test, and drawPrimitive then leaves their frames to the common
// style.
bool isRounded(QTabBar::Shape shape) {
    return shape == QTabBar::RoundedNorth || shape == QTabBar::RoundedSouth ||
           shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast;
}

void drawCommandPanel(const QStyleOptionButton* b, QPainter* painter, const QWidget* widget,
                      const Colors& c) {
    const bool sunken = b->state & (QStyle::State_Sunken | QStyle::State_On);
    const bool hover = (b->state & QStyle::State_Enabled) && (b->state & QStyle::State_MouseOver);
    const bool isDefault = b->features & QStyleOptionButton::DefaultButton;
    const bool enabled = b->state & QStyle::State_Enabled;
    // The feature bits, in hexadecimal, are added to the key only for default buttons, so a
    // default button never shares a cached pixmap with a plain one of the same state and size.
    QString key = pixmapCacheKey(QStringLiteral("panelbuttoncommand"), b, b->rect.size());
    if (isDefault)
        key += QLatin1Char('-') + QString::number(int(b->features), 16);
    const QBrush background = backgroundBrush(b, widget);
    const int w = b->rect.width(), h = b->rect.height();
    // The callback paints in pixmap coordinates starting at 0, and drawCached places the result at
    // the button's top left.
    drawCached(painter, key, b->rect.size(), b->rect.topLeft(), [&](QPainter* p) {
        const int x1 = 0, y1 = 0, x2 = w - 1, y2 = h - 1;
        // The background is filled first so the pixels outside the cut outline show the widget's
        // own background.
        p->fillRect(QRect(0, 0, w, h), background);
        // A disabled button gets no gradient face, only the outline and bevel.
        if (enabled) {
            const QRect face(QPoint(x1 + 2, y1 + 2), QPoint(x2 - 2, y2 - 2));
            if (sunken)
                drawGradientRect(p, face, c.button.darker(111), c.button.darker(106));
            else if (hover)
                drawGradientRect(p, face, c.hoverTop, c.hoverBottom);
            else
                drawGradientRect(p, face, c.gradientTop, c.gradientBottom);
        }
        p->setPen(isDefault ? c.outline.darker(105) : c.outline);
        line(p, x1 + 3, y1 + 1, x2 - 3, y1 + 1);
        line(p, x1 + 3, y2 - 1, x2 - 3, y2 - 1);
        line(p, x1 + 1, y1 + 3, x1 + 1, y2 - 3);
        line(p, x2 - 1, y1 + 3, x2 - 1, y2 - 3);
        point(p, x1 + 2, y1 + 2);
        point(p, x2 - 2, y1 + 2);
        point(p, x1 + 2, y2 - 2);
        point(p, x2 - 2, y2 - 2);
        QColor beside = c.corner;
        // A default button also gets a cut-corner frame on its outermost ring of pixels, and the
        // pixels beside the inner corners are blended toward it.
        if (isDefault) {
            const QColor g = blendColors(c.corner.darker(110), c.window, 50);
            drawCutCornerFrame(p, x1, y1, x2, y2, g, blendColors(g, c.window, 50));
            beside = blendColors(g, c.outline.darker(105), 50);
        }
        p->setPen(beside);
        for (const QPoint& q :
             {QPoint(x1 + 2, y1 + 1), QPoint(x2 - 2, y1 + 1), QPoint(x1 + 2, y2 - 1), QPoint(x2 - 2, y2 - 1),
              QPoint(x1 + 1, y1 + 2), QPoint(x2 - 1, y1 + 2), QPoint(x1 + 1, y2 - 2), QPoint(x2 - 1, y2 - 2)})
            p->drawPoint(q);
        // The inner top and bottom lines change colour with state: darker when sunken, hover
        // colours when hovered, lighter otherwise.
        p->setPen(sunken ? c.button.lighter(89) : hover ? c.hover : c.button.lighter(103));
        line(p, x1 + 3, y1 + 2, x2 - 3, y1 + 2);
        p->setPen(sunken ? c.button.lighter(96) : hover ? c.hover.darker(105) : c.button.lighter(91));
        line(p, x1 + 3, y2 - 2, x2 - 3, y2 - 2);
        // The side lines use a vertical gradient pen running from the top to the bottom of the
        // button, so each side shades from one colour to another.
        const auto sidePen = [&](const QColor& top, const QColor& bottom) {
            QLinearGradient g(x1 + 1, y1 + 2, x1 + 1, y2 - 2);
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            return QPen(QBrush(g), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        };
        p->setPen(sunken ? sidePen(c.button.lighter(88), c.button.lighter(92))
                         : sidePen(c.button.lighter(102), c.button.lighter(99)));
        line(p, x1 + 2, y1 + 3, x1 + 2, y2 - 3);
        p->setPen(sunken ? sidePen(c.button.lighter(92), c.button.lighter(96))
                         : sidePen(c.button.lighter(99), c.button.lighter(90)));
        line(p, x2 - 2, y1 + 3, x2 - 2, y2 - 3);
        // Only an unpressed hovered button gets the extra inner highlight lines.
        if (hover && !sunken) {
            p->setPen(c.hoverInner);
            line(p, x1 + 2, y1 + 3, x2 - 2, y1 + 3);
            p->setPen(c.hoverInner.darker(105));
            line(p, x1 + 2, y2 - 3, x2 - 2, y2 - 3);
        }
    });
}

void drawCheckBox(const QStyleOption* option, QPainter* painter, const Colors& c) {
    const bool hover = (option->state & QStyle::State_Enabled) && (option->state & QStyle::State_MouseOver);
    const int w = option->rect.width(), h = option->rect.height();
    drawCached(painter, pixmapCacheKey(QStringLiteral("checkbox"), option, option->rect.size()),
               option->rect.size(), option->rect.topLeft(), [&](QPainter* p) {
                   const QRect r(0, 0, w, h);
                   drawRoundedBox(p, r, c.outline, c.corner);
                   const QRect i(r.left() + 1, r.top() + 1, w - 2, h - 2);
                   // On hover the inner area gets a bevel: light lines along the top and left,
                   // darker ones along the bottom and right, each two pixels deep.
                   if (hover) {
                       drawGradientRect(p, i, c.hoverDark, c.hoverBase);
                       const int x1 = i.left(), y1 = i.top(), x2 = i.right(), y2 = i.bottom();
                       p->setPen(c.hover);
                       line(p, x1 + 1, y2 - 1, x1 + 1, y1 + 1);
                       line(p, x1 + 1, y1 + 1, x2 - 2, y1 + 1);
                       p->setPen(c.hoverInner);
                       line(p, x1 + 2, y2 - 2, x1 + 2, y1 + 2);
                       line(p, x1 + 2, y1 + 2, x2 - 3, y1 + 2);
                       p->setPen(c.hover.darker(110));
                       line(p, x1 + 2, y2 - 1, x2 - 1, y2 - 1);
                       line(p, x2 - 1, y2 - 1, x2 - 1, y1 + 1);
                       p->setPen(c.hoverInner.darker(110));
                       line(p, x1 + 3, y2 - 2, x2 - 2, y2 - 2);
                       line(p, x2 - 2, y2 - 2, x2 - 2, y1 + 2);
                   } else {
                       drawGradientRect(p, i, c.baseTop, c.baseBottom);
                   }
                   // The cross shows when the box is checked, partly checked or being pressed; the
                   // partial and pressed states use the lighter highlighted cross.
                   if (option->state & (QStyle::State_On | QStyle::State_NoChange | QStyle::State_Sunken)) {
                       QImage cross;
                       if (option->state & (QStyle::State_NoChange | QStyle::State_Sunken))
                           cross = loadImage(Img::checkCrossHighlightXpm, {{0, c.textLight},
                                                                           {1, c.textLight.lighter(130)},
                                                                           {2, c.textLight.lighter(110)}});
                       else
                           cross = loadImage(Img::checkCrossXpm, {{0, c.windowText}, {1, c.textMid}});
                       // The 9-pixel cross is drawn 2 pixels in, which in a 13-pixel box leaves 2
                       // pixels on each side.
                       p->drawImage(2, 2, cross);
                   }
               });
}

// Draws the indicator in layers into a cached pixmap: background, gradient disc, outline, corner
// dots, then either the hover ring or the inner dots, and last the checked dot.
void drawRadioButton(const QStyleOption* option, QPainter* painter, const QWidget* widget, const Colors& c) {
    const bool hover = (option->state & QStyle::State_Enabled) && (option->state & QStyle::State_MouseOver);
    const int w = option->rect.width(), h = option->rect.height();
    const QBrush background =
        widget ? option->palette.brush(widget->backgroundRole()) : option->palette.window();
    drawCached(
        painter, pixmapCacheKey(QStringLiteral("radiobutton"), option, option->rect.size()),
        option->rect.size(), option->rect.topLeft(), [&](QPainter* p) {
            const QRect r(0, 0, w, h);
            p->fillRect(r, background);
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, hover ? c.hoverDark : c.baseTop);
            g.setColorAt(1, hover ? c.hoverBase : c.baseBottom);
            p->setPen(Qt::NoPen);
            p->setBrush(g);
            // The disc is one pixel narrower than the rectangle.
            p->drawEllipse(r.adjusted(0, 0, -1, 0));
            p->drawImage(r.topLeft(), loadImage(Img::radioOutlineXpm, {{0, c.outline}}));
            p->drawImage(r.topLeft(), loadImage(Img::radioOuterDotsXpm, {{0, c.corner}}));
            if (hover)
                p->drawImage(
                    1, 1,
                    loadImage(Img::radioFocusRingXpm,
                              {{1, blendColors(c.outline, c.hover, 50)}, {2, c.hover}, {3, c.hoverInner}}));
            else
                p->drawImage(0, 0, loadImage(Img::radioInnerDotsXpm, {{0, c.deepGrey}}));
            if (option->state & (QStyle::State_On | QStyle::State_Sunken)) {
                const QColor window = option->palette.window().color();
                // While pressed, the dot's colours are half blended toward the window colour, so
                // it looks fainter than a settled check.
                const bool sunken = option->state & QStyle::State_Sunken;
                const QImage dot = loadImage(
                    Img::radioDotXpm, {{1, sunken ? blendColors(window, c.textMid, 50) : c.textMid},
                                       {2, sunken ? blendColors(window, c.windowText, 50) : c.windowText}});
                p->drawImage(r, dot);
            }
        });
}

// Tiles the 6-pixel dot image along the handle and centres the tiles.
void drawToolBarHandle(const QStyleOption* option, QPainter* painter, const QWidget* widget,
                       const Colors& c) {
    const int w = option->rect.width(), h = option->rect.height();
    const QBrush background = backgroundBrush(option, widget);
    drawCached(
        painter, pixmapCacheKey(QStringLiteral("toolbarhandle"), option, option->rect.size()),
        option->rect.size(), option->rect.topLeft(),
        [&](QPainter* p) {
            p->fillRect(QRect(0, 0, w, h), background);
            const QImage dots =
                loadImage(Img::toolBarHandleDotsXpm,
                          {{1, c.corner}, {2, blendColors(c.corner, c.base, 50)}, {3, c.base}});
            if (option->state & QStyle::State_Horizontal) {
                // The tiles fill the handle's length and the leftover is split before and after: h
                // = 40 gives 6 tiles and an offset of (40 - 36) / 2 = 2.
                const int n = h / dots.height();
                const int offset = (h - n * dots.height()) / 2;
                for (int k = 0; k < n; ++k)
                    p->drawImage(3, offset + k * dots.height(), dots);
            } else {
                const int n = w / dots.width();
                const int offset = (w - n * dots.width()) / 2;
                for (int k = 0; k < n; ++k)
                    p->drawImage(offset + k * dots.width(), 3, dots);
            }
        },
        Qt::blue);
}

} // namespace

void ZORQCineStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    // The colour set is built once per call and shared by every branch.
    const Colors c(option, widget);
    const QRect& r = option->rect;
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    switch (element) {
    case PE_Frame:
        drawFrame(option, painter, widget, c, false);
        return;
    case PE_FrameLineEdit: {
        if (!qstyleoption_cast<const QStyleOptionFrame*>(option))
            return;
        // The four corner pixels are painted in the parent's background colour before the frame,
        // so the cut corners do not show the field behind them.
        if (widget && widget->parentWidget()) {
            const QPen saved = painter->pen();
            painter->setPen(option->palette.color(widget->parentWidget()->backgroundRole()));
            point(painter, x1, y1);
            point(painter, x2, y1);
            point(painter, x1, y2);
            point(painter, x2, y2);
            painter->setPen(saved);
        }
        drawFrame(option, painter, widget, c, true);
        return;
    }
    case PE_FrameGroupBox: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame)
            return;
        // A flat group box is only a line along its top; any other clears Sunken so drawFrame
        // takes its flat, unbevelled path.
        if (frame->features & QStyleOptionFrame::Flat) {
            const QPen saved = painter->pen();
            painter->setPen(c.outline);
            line(painter, x1, y1, x2, y1);
            painter->setPen(saved);
        } else {
            QStyleOptionFrame copy = *frame;
            copy.state &= ~State_Sunken;
            proxy()->drawPrimitive(PE_Frame, &copy, painter, widget);
        }
        return;
    }
    case PE_FrameTabWidget: {
        const auto* tw = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
        if (!tw)
            return;
        // Non-rounded shapes break out of the switch to the common style's drawing at the end.
        if (!isRounded(tw->shape))
            break;
        drawTabWidgetFrame(tw, painter, widget, c,
                           proxy()->pixelMetric(PM_TabBarBaseOverlap, option, widget));
        return;
    }
    case PE_FrameTabBarBase: {
        const auto* tbb = qstyleoption_cast<const QStyleOptionTabBarBase*>(option);
        if (!tbb)
            return;
        if (!isRounded(tbb->shape))
            break;
        painter->save();
        // The tab bar's own rectangle is clipped out so the base lines stop at the tabs; a south
        // tab bar swaps the line colours.
        painter->setClipRegion(QRegion(r).subtracted(QRegion(tbb->tabBarRect)));
        const bool south = tbb->shape == QTabBar::RoundedSouth;
        painter->setPen(south ? c.corner : c.outline);
        line(painter, x1, y2 - 1, x2, y2 - 1);
        painter->setPen(south ? c.outline : c.buttonLight);
        line(painter, x1, y2, x2, y2);
        painter->restore();
        return;
    }
    case PE_FrameDockWidget:
    case PE_FrameMenu: {
        const QPen saved = painter->pen();
        painter->setPen(c.outline);
        painter->setBrush(Qt::NoBrush);
        // With a one-pixel pen, the outline of a rectangle one pixel smaller covers the option
        // rectangle out to its last column and row; the corner pixels are then overwritten in the
        // corner colour.
        painter->drawRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
        painter->setPen(c.corner);
        point(painter, x1, y1);
        point(painter, x2, y1);
        point(painter, x1, y2);
        point(painter, x2, y2);
        painter->setPen(saved);
        return;
    }
    // Nothing is drawn here; default buttons get their extra frame in drawCommandPanel.
    case PE_FrameDefaultButton:
        return;
    case PE_PanelMenuBar:
        // The menu bar gets its lines only when it sits directly in a main window.
        if (widget && qobject_cast<const QMainWindow*>(widget->parentWidget())) {
            const QPen saved = painter->pen();
            painter->setPen(c.corner);
            line(painter, x1, y2, x2, y2);
            painter->setPen(c.window.lighter(104));
            line(painter, x1, y1, x2, y1);
            painter->setPen(saved);
        }
        return;
    case PE_PanelButtonCommand:
        if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option))
            drawCommandPanel(b, painter, widget, c);
        return;
    case PE_PanelButtonTool:
        // A disabled button has no raised face, as a disabled push button has none.
        if (option->state & State_Enabled)
            drawButtonPanel(option, painter, true, widget);
        else if (!(option->state & State_AutoRaise))
            drawButtonFrame(painter, option, widget);
        return;
    case PE_IndicatorButtonDropDown:
        // A drop-down indicator is drawn as a tool button panel, through the proxy so a wrapping
        // style can change it.
        proxy()->drawPrimitive(PE_PanelButtonTool, option, painter, widget);
        return;
    case PE_IndicatorCheckBox:
        if (qstyleoption_cast<const QStyleOptionButton*>(option))
            drawCheckBox(option, painter, c);
        return;
    case PE_IndicatorItemViewItemCheck: {
        // The base option is copied into a button option so drawCheckBox's type check passes, and
        // hover is cleared so view items show no hover bevel.
        QStyleOptionButton button;
        button.QStyleOption::operator=(*option);
        button.state &= ~State_MouseOver;
        proxy()->drawPrimitive(PE_IndicatorCheckBox, &button, painter, widget);
        return;
    }
    case PE_IndicatorRadioButton:
        if (qstyleoption_cast<const QStyleOptionButton*>(option))
            drawRadioButton(option, painter, widget, c);
        return;
    case PE_IndicatorToolBarHandle:
        drawToolBarHandle(option, painter, widget, c);
        return;
    case PE_IndicatorToolBarSeparator: {
        const QPen saved = painter->pen();
        if (option->state & State_Horizontal) {
            painter->setPen(c.corner);
            line(painter, x1, y1 + 1, x1, y2 - 2);
            painter->setPen(c.base);
            line(painter, x2, y1 + 1, x2, y2 - 2);
        } else {
            painter->setPen(c.corner);
            line(painter, x1 + 1, y1, x2 - 2, y1);
            painter->setPen(c.base);
            line(painter, x1 + 1, y2, x2 - 2, y2);
        }
        painter->setPen(saved);
        return;
    }
    case PE_IndicatorDockWidgetResizeHandle: {
        if ((option->state & State_Enabled) && (option->state & State_MouseOver))
            painter->fillRect(r, option->palette.base());
        const int w = r.width(), h = r.height();
        if (option->state & State_Horizontal) {
            // The dots run along a third of the handle, centred: w = 30 gives 10 pixels starting 5
            // left of the centre.
            const int w3 = w / 3;
            drawHandleDots(painter, option, widget, QRect(r.center().x() - w3 / 2, y1 + h / 2 - 1, w3, 3),
                           Qt::Vertical);
        } else {
            const int h3 = h / 3;
            drawHandleDots(painter, option, widget, QRect(x1 + w / 2 - 1, r.center().y() - h3 / 2, 3, h3),
                           Qt::Horizontal);
        }
        return;
    }
    case PE_IndicatorBranch: {
        // Only items with children get a box; other branch lines are not drawn.
        if (!(option->state & State_Children))
            return;
        painter->save();
        const QPoint centre = r.center();
        // The box is 9 by 9 around the centre with a 7 by 7 gradient inside; the horizontal stroke
        // always shows, and the vertical one only for a closed item, which makes a plus.
        const QRect b(centre.x() - 4, centre.y() - 4, 9, 9);
        drawRoundedBox(painter, b, c.outline, c.corner);
        drawGradientRect(painter, QRect(b.left() + 1, b.top() + 1, 7, 7), c.baseTop, c.baseBottom);
        painter->setPen(c.textMid);
        line(painter, centre.x() - 2, centre.y(), centre.x() + 2, centre.y());
        if (!(option->state & State_Open))
            line(painter, centre.x(), centre.y() - 2, centre.x(), centre.y() + 2);
        painter->restore();
        return;
    }
    default:
        break;
    }
    // Elements not handled above, and the cases that break out of the switch, are drawn by the
    // common style.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
