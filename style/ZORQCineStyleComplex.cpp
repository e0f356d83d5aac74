// The complex controls: spin boxes, combo boxes, scroll bars and sliders.
#include "style/ZORQCineStyle.h"
#include "style/ZORQCineStyleDrawing.h"
#include "style/ZORQCineStyleImages.h"

#include <QPainterPath>
#include <QStyleOption>

using namespace ZORQCineStyleDrawing;
namespace Img = ZORQCineStyleImages;

namespace {

// Layout direction changes which images and lines the controls draw, so it belongs in their cache keys.
QString directionSuffix(const QStyleOption* option) {
    // Left-to-right gives an empty suffix, so left-to-right keys carry nothing extra.
    return option->direction == Qt::RightToLeft ? QStringLiteral("-rtl") : QString();
}

} // namespace

// The groove, handle and ticks are each drawn only when their bit is set in subControls. All
// geometry is taken from proxy(), so a style wrapping this one can move the parts and the drawing
// will follow.
void ZORQCineStyle::drawSlider(const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!slider)
        return;
    const Colors c(option, widget);
    // These rectangles are in widget coordinates. Each cached drawing paints from (0,0) at the
    // rectangle's size and is placed at its topLeft.
    const QRect groove = proxy()->subControlRect(CC_Slider, option, SC_SliderGroove, widget);
    const QRect handle = proxy()->subControlRect(CC_Slider, option, SC_SliderHandle, widget);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const bool ticksAbove = slider->tickPosition & QSlider::TicksAbove;
    const bool ticksBelow = slider->tickPosition & QSlider::TicksBelow;

    if ((slider->subControls & SC_SliderGroove) && groove.isValid()) {
        const int w = groove.width(), h = groove.height();
        // The border is made of four lines, each one pixel short of the ends. The four corners are
        // then set as separate points in the corner colour, which rounds the frame slightly.
        drawCached(painter, pixmapCacheKey(QStringLiteral("slider_groove"), option, groove.size()),
                   groove.size(), groove.topLeft(), [&](QPainter* p) {
                       p->fillRect(QRect(0, 0, w, h), option->palette.window());
                       p->setPen(c.outline);
                       line(p, 1, 0, w - 2, 0);
                       line(p, 1, h - 1, w - 2, h - 1);
                       line(p, 0, 1, 0, h - 2);
                       line(p, w - 1, 1, w - 1, h - 2);
                       p->setPen(c.corner);
                       point(p, 0, 0);
                       point(p, w - 1, 0);
                       point(p, 0, h - 1);
                       point(p, w - 1, h - 1);
                   });
    }

    if ((slider->subControls & SC_SliderHandle) && handle.isValid()) {
        // Only ticks above alone flip the handle. Ticks on both sides, or on none, leave it
        // pointing down (horizontal) or right (vertical).
        const bool flipped = ticksAbove && !ticksBelow;
        const bool pressed = (slider->activeSubControls & SC_SliderHandle) && (slider->state & State_Sunken);
        // Flipping and pressing both change what is drawn, so each adds its own suffix to the key.
        QString key = pixmapCacheKey(QStringLiteral("slider_handle"), option, handle.size());
        if (flipped)
            key += QStringLiteral("-flipped");
        if (pressed)
            key += QStringLiteral("-sunken");
        const int w = handle.width(), h = handle.height();
        drawCached(painter, key, handle.size(), handle.topLeft(), [&](QPainter* p) {
            const QRect r(0, 0, w, h);
            p->fillRect(r, option->palette.window());
            QPainterPath path;
            const char* const* outline;
            // Each branch outlines a five-sided shape whose tip points away from the tick side.
            // The matching outline image is chosen in the same branch, so shape and image always
            // agree.
            if (horizontal && !flipped) {
                path.moveTo(w - 1, 1);
                path.lineTo(w - 1, 10);
                path.lineTo(w - 6, 14);
                path.lineTo(1, 10);
                path.lineTo(1, 1);
                outline = Img::sliderHandleDownXpm;
            } else if (horizontal) {
                path.moveTo(w - 1, h - 1);
                path.lineTo(w - 1, h - 11);
                path.lineTo(w - 6, h - 15);
                path.lineTo(1, h - 11);
                path.lineTo(1, h - 1);
                outline = Img::sliderHandleUpXpm;
            } else if (!flipped) {
                path.moveTo(1, 1);
                path.lineTo(10, 1);
                path.lineTo(14, 5);
                path.lineTo(10, h - 1);
                path.lineTo(1, h - 1);
                outline = Img::sliderHandleRightXpm;
            } else {
                path.moveTo(w - 1, 1);
                path.lineTo(w - 11, 1);
                path.lineTo(w - 15, 5);
                path.lineTo(w - 11, h - 1);
                path.lineTo(w - 1, h - 1);
                outline = Img::sliderHandleLeftXpm;
            }
            path.closeSubpath();
            if (option->state & State_Enabled) {
                const int cx = (r.left() + r.right()) / 2;
                QLinearGradient g(cx, r.top(), cx, r.bottom());
                // Only a pressed horizontal handle lightens its gradient. A pressed vertical
                // handle keeps the normal colours.
                const bool lighter = horizontal && pressed;
                g.setColorAt(0, lighter ? c.faceLight.lighter(110) : c.faceLight);
                g.setColorAt(1, lighter ? c.faceDark.lighter(110) : c.faceDark);
                p->fillPath(path, g);
            } else {
                p->fillPath(path, option->palette.window());
            }
            // The outline image is drawn over the fill and given three colours: outline, face
            // light and corner.
            p->drawImage(r, loadImage(outline, {{1, c.outline}, {2, c.faceLight}, {3, c.corner}}));
        });
    }

    if (slider->subControls & SC_SliderTickmarks) {
        const QPen saved = painter->pen();
        painter->setPen(c.outline);
        // Tick geometry comes from the same metrics that lay the slider out, so the ticks line up
        // with the handle.
        const int tickSize = proxy()->pixelMetric(PM_SliderTickmarkOffset, option, widget);
        const int available = proxy()->pixelMetric(PM_SliderSpaceAvailable, option, widget);
        const int len = proxy()->pixelMetric(PM_SliderLength, option, widget);
        // With no tick interval set, singleStep is used unless its marks would fall less than 3
        // pixels apart. For example, with a range of 0 to 1000, 200 pixels available and
        // singleStep 1, the step moves 0 pixels, so pageStep is used instead.
        int interval = slider->tickInterval;
        if (interval <= 0) {
            interval = slider->singleStep;
            if (sliderPositionFromValue(slider->minimum, slider->maximum, interval, available) -
                    sliderPositionFromValue(slider->minimum, slider->maximum, 0, available) <
                3)
                interval = slider->pageStep;
        }
        // A non-positive interval would make the loop below run forever; it is forced to 1.
        if (interval <= 0)
            interval = 1;
        const QRect o = slider->rect;
        const int span = horizontal ? o.width() : o.height();
        // 64-bit steps: a maximum near the end of the int range still ends the loop.
        for (qint64 v = slider->minimum; v <= slider->maximum; v += interval) {
            const int value = int(v);
            // Positions run over span minus the handle length, then move by half a handle so each
            // tick sits under the handle's centre. For example, with span 211, handle length 11
            // and range 0 to 100, the value 50 maps to 100 and then to 105.
            const int pos = sliderPositionFromValue(slider->minimum, slider->maximum, value, span - len,
                                                    slider->upsideDown) +
                            len / 2;
            // The ticks at the two ends start one pixel from the edge, and every tick in between
            // starts two pixels from the edge.
            const int extra = (value == slider->minimum || value == slider->maximum) ? 1 : 2;
            if (horizontal) {
                if (ticksAbove)
                    line(painter, pos, o.top() + extra, pos, o.top() + tickSize);
                if (ticksBelow)
                    line(painter, pos, o.bottom() - extra, pos, o.bottom() - tickSize);
            } else {
                if (ticksAbove)
                    line(painter, o.left() + extra, pos, o.left() + tickSize, pos);
                if (ticksBelow)
                    line(painter, o.right() - extra, pos, o.right() - tickSize, pos);
            }
        }
        // Ticks are drawn straight onto the caller's painter rather than into a cached image, so
        // the caller's pen is restored afterwards.
        painter->setPen(saved);
    }
}

// Draws the groove, a darkened pressed page, the two line buttons and the slider. Each part is a
// cached image placed at its sub-control rectangle.
void ZORQCineStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar)
        return;
    const Colors c(option, widget);
    const QRect o = bar->rect;
    const QRect subLine = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSubLine, widget);
    const QRect addLine = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarAddLine, widget);
    const QRect slider = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    const bool enabled = bar->state & State_Enabled;
    const bool rtl = bar->direction == Qt::RightToLeft;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const bool sunken = bar->state & State_Sunken;
    const QString direction = directionSuffix(option);

    if (bar->subControls & SC_ScrollBarGroove) {
        drawCached(painter, pixmapCacheKey(QStringLiteral("scrollbar_groove"), option, o.size()), o.size(),
                   o.topLeft(), [&](QPainter* p) {
                       const QRect r(QPoint(0, 0), o.size());
                       p->fillRect(r, option->palette.window());
                       p->fillRect(r, QBrush(c.base, Qt::Dense4Pattern));
                       // The painter p draws in local coordinates. Setting the brush origin to 0
                       // gives the dotted line the same pattern phase as the fill above it.
                       p->setBrushOrigin(0, 0);
                       const QBrush line(c.base.darker(115), Qt::Dense4Pattern);
                       p->fillRect(horizontal ? QRect(0, r.top(), r.width(), 1)
                                              : QRect(r.left(), 0, 1, r.height()),
                                   line);
                   });
    }

    // While a page area is held down, the darkened groove is drawn for the whole bar but clipped
    // to that page's rectangle. ReplaceClip discards any clip set by the caller, and restore
    // brings it back.
    if (sunken && (bar->activeSubControls & (SC_ScrollBarSubPage | SC_ScrollBarAddPage))) {
        painter->save();
        const SubControl page =
            (bar->activeSubControls & SC_ScrollBarSubPage) ? SC_ScrollBarSubPage : SC_ScrollBarAddPage;
        painter->setClipRect(proxy()->subControlRect(CC_ScrollBar, option, page, widget), Qt::ReplaceClip);
        drawCached(painter, pixmapCacheKey(QStringLiteral("scrollbar_groove_dark"), option, o.size()),
                   o.size(), o.topLeft(), [&](QPainter* p) {
                       p->fillRect(QRect(QPoint(0, 0), o.size()),
                                   QBrush(c.base.darker(125), Qt::Dense4Pattern));
                   });
        painter->restore();
    }

    // Draws one button image at each point in places, all under one key. The key carries the
    // direction, because right-to-left swaps the horizontal images.
    const auto drawLineButton = [&](const QString& name, const QSize& size, bool pressed,
                                    const char* const* frame, const char* const* arrow, QPoint arrowAt,
                                    const QList<QPoint>& places) {
        // A pressed button uses the dark face colour; an unpressed one uses a slightly lightened
        // light face.
        const QColor face = pressed ? c.faceDark : c.faceLight.lighter(105);
        const QString key = pixmapCacheKey(name, option, size) + direction;
        for (const QPoint& place : places)
            drawCached(painter, key, size, place, [&](QPainter* p) {
                const QRect r(QPoint(0, 0), size);
                p->fillRect(r, option->palette.window());
                if (enabled) {
                    const QRect inner = r.adjusted(2, 2, -2, -2);
                    // The add-line button fills the inner area with a gradient built here. Every
                    // other button uses drawGradientRect for the same area.
                    if (name == QLatin1String("scrollbar_addline")) {
                        const int cx = (r.left() + r.right()) / 2;
                        QLinearGradient g(cx, r.top() + 2, cx, r.bottom() - 2);
                        g.setColorAt(0, face);
                        g.setColorAt(1, c.faceDark);
                        p->fillRect(QRect(r.left() + 2, r.top() + 2, r.right() - 3, r.bottom() - 3), g);
                    } else {
                        drawGradientRect(p, inner, face, c.faceDark);
                    }
                }
                p->drawImage(
                    r, loadImage(frame,
                                 {{1, c.corner}, {2, c.outline}, {3, face}, {4, c.faceDark}, {5, c.text}}));
                // A pressed arrow moves one pixel right and down.
                p->drawImage(arrowAt + (pressed ? QPoint(1, 1) : QPoint()),
                             loadImage(arrow, {{1, c.windowText}}));
            });
    };

    // The sub-line button is drawn at both ends of its rectangle: a at the start, and b ending at
    // the far edge. If the rectangle is 32 pixels long, starting at 0, a sits at 0 and b at 16; if
    // it is 16 long, the two coincide.
    if (bar->subControls & SC_ScrollBarSubLine) {
        const int e = proxy()->pixelMetric(PM_ScrollBarExtent, option, widget);
        const bool pressed = (bar->activeSubControls & SC_ScrollBarSubLine) && sunken;
        QRect a, b;
        if (horizontal) {
            a = QRect(subLine.left(), subLine.top(), 16, e);
            b = QRect(subLine.right() - 15, subLine.top(), 16, e);
        } else {
            a = QRect(subLine.left(), subLine.top(), e, 16);
            b = QRect(subLine.left(), subLine.bottom() - 15, e, 16);
        }
        // Right-to-left swaps the left and right images only for horizontal bars. Vertical bars
        // use the same images in either direction.
        if (horizontal)
            drawLineButton(QStringLiteral("scrollbar_subline"), a.size(), pressed,
                           rtl ? Img::buttonRoundRightXpm : Img::buttonRoundLeftXpm,
                           rtl ? Img::arrowRightXpm : Img::arrowLeftXpm, QPoint(5, 4),
                           {a.topLeft(), b.topLeft()});
        else
            drawLineButton(QStringLiteral("scrollbar_subline"), a.size(), pressed, Img::buttonRoundTopXpm,
                           Img::arrowUpXpm, QPoint(4, 6), {a.topLeft(), b.topLeft()});
    }

    if (bar->subControls & SC_ScrollBarAddLine) {
        const bool pressed = (bar->activeSubControls & SC_ScrollBarAddLine) && sunken;
        if (horizontal)
            drawLineButton(QStringLiteral("scrollbar_addline"), addLine.size(), pressed,
                           rtl ? Img::buttonRoundLeftXpm : Img::buttonRoundRightXpm,
                           rtl ? Img::arrowLeftXpm : Img::arrowRightXpm, QPoint(6, 4), {addLine.topLeft()});
        else
            drawLineButton(QStringLiteral("scrollbar_addline"), addLine.size(), pressed,
                           Img::buttonRoundBottomXpm, Img::arrowDownXpm, QPoint(4, 6), {addLine.topLeft()});
    }

    if ((bar->subControls & SC_ScrollBarSlider) && slider.isValid()) {
        const bool pressed = (bar->activeSubControls & SC_ScrollBarSlider) && sunken;
        // The slider's key also records orientation and whether a grip is shown, since both change
        // the image at the same size.
        QString key = pixmapCacheKey(QStringLiteral("scrollbar_slider"), option, slider.size());
        if (horizontal)
            key += QStringLiteral("-horizontal");
        const int length = horizontal ? o.width() : o.height();
        // The grip depends on the bar's whole length, not on the slider's. With
        // PM_ScrollBarSliderMin at 26, the threshold is 74: an 80-pixel bar shows the grip and a
        // 70-pixel bar does not.
        const bool grip = length > proxy()->pixelMetric(PM_ScrollBarSliderMin, option, widget) + 48;
        key += grip ? QStringLiteral("-grip") : QString();
        const int w = slider.width(), h = slider.height();
        drawCached(painter, key, slider.size(), slider.topLeft(), [&](QPainter* p) {
            const QRect r(0, 0, w, h);
            // When pressed, both ends of the gradient are lightened, so the slider brightens
            // rather than darkens.
            const QColor light = pressed ? c.faceLight.lighter(110) : c.faceLight.lighter(105);
            const QColor dark = pressed ? c.faceDark.lighter(105) : c.faceDark;
            if (enabled) {
                const int cx = (r.left() + r.right()) / 2;
                QLinearGradient g(cx, r.top(), cx, r.bottom());
                g.setColorAt(0, light);
                g.setColorAt(1, dark);
                p->fillRect(r.adjusted(2, 2, -2, -2), g);
            } else {
                p->fillRect(r.adjusted(2, 2, -2, -2), option->palette.window());
            }
            // An outline rectangle with corner-coloured corner pixels, then a one-pixel bevel:
            // light along the top and left, dark along the bottom and right.
            p->setPen(c.outline);
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(0, 0, -1, -1));
            p->setPen(c.corner);
            point(p, 0, 0);
            point(p, w - 1, 0);
            point(p, 0, h - 1);
            point(p, w - 1, h - 1);
            p->setPen(light);
            line(p, 1, 1, w - 2, 1);
            line(p, 1, 2, 1, h - 3);
            p->setPen(dark);
            line(p, 1, h - 2, w - 2, h - 2);
            line(p, w - 2, 2, w - 2, h - 2);
            // The grip is centred on the slider, with a one-pixel nudge along its length.
            if (grip) {
                const QPoint centre = r.center();
                const QImage image = loadImage(horizontal ? Img::gripHorizontalXpm : Img::gripVerticalXpm,
                                               {{1, c.corner}, {2, light}});
                if (horizontal)
                    p->drawImage(centre.x() - image.width() / 2 + 1, centre.y() - 4, image);
                else
                    p->drawImage(centre.x() - 4, centre.y() - image.height() / 2 + 1, image);
            }
        });
    }
}

// The whole spin box is drawn into one cached image. First the line-edit frame, then the up and
// down faces, the outlines, the bevels, an optional hover ring and finally the symbols. Everything
// is in local coordinates.
void ZORQCineStyle::drawSpinBox(const QStyleOptionComplex* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (!spin)
        return;
    const Colors c(option, widget);
    const bool enabled = spin->state & State_Enabled;
    const bool focused = enabled && (spin->state & State_HasFocus);
    const bool hovered = enabled && (spin->state & State_MouseOver);
    const bool sunken = spin->state & State_Sunken;
    // These compare with ==, so each is true only when that button alone is the active
    // sub-control.
    const bool upActive = spin->activeSubControls == SC_SpinBoxUp;
    const bool downActive = spin->activeSubControls == SC_SpinBoxDown;
    const bool rtl = spin->direction == Qt::RightToLeft;
    const bool plusMinus = spin->buttonSymbols == QAbstractSpinBox::PlusMinus;
    const QString key = pixmapCacheKey(QStringLiteral("spinbox"), option, spin->rect.size()) +
                        directionSuffix(option) + (plusMinus ? QStringLiteral("-plusminus") : QString());
    drawCached(painter, key, spin->rect.size(), spin->rect.topLeft(), [&](QPainter* p) {
        const QRect r(QPoint(0, 0), spin->rect.size());
        // Only the QStyleOption part of the spin option is copied into the frame option. The frame
        // is then always drawn sunken, at the local rectangle.
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(*option);
        frame.rect = r;
        frame.state |= State_Sunken;
        proxy()->drawPrimitive(PE_FrameLineEdit, &frame, p, widget);

        // Because the copy has a local rectangle, u and d come back in the same (0,0)-based
        // coordinates that p uses.
        QStyleOptionSpinBox copy = *spin;
        copy.rect = r;
        const QRect u = proxy()->subControlRect(CC_SpinBox, &copy, SC_SpinBoxUp, widget);
        const QRect d = proxy()->subControlRect(CC_SpinBox, &copy, SC_SpinBoxDown, widget);

        // A pressed button gets a flat dark fill. Otherwise the face is a gradient in focus
        // colours when the box has focus, or in face colours when it does not.
        if (enabled) {
            if (upActive && sunken)
                p->fillRect(u.adjusted(1, 1, -1, 0), c.faceDark);
            else
                drawGradientRect(p, u.adjusted(2, 2, -2, -2), focused ? c.focusTop : c.faceLight,
                                 focused ? c.focusBottom : c.faceDark);
            if (downActive && sunken)
                p->fillRect(d.adjusted(1, 0, -1, -1), c.faceDark);
            else
                drawGradientRect(p, d.adjusted(2, 1, -2, -2), focused ? c.focusTop : c.faceLight,
                                 focused ? c.focusBottom : c.faceDark);
        } else {
            p->fillRect(u.adjusted(1, 1, -1, 0), option->palette.window());
            p->fillRect(d.adjusted(1, 0, -1, -1), option->palette.window());
        }

        // The bevel colours are chosen per button. A hovered, unpressed active button uses hover
        // colours; a pressed active button uses the button colour lightened; every other button
        // uses the plain face colours.
        const auto lightPen = [&](bool active) {
            return hovered && active && !sunken ? c.hover
                   : sunken && active           ? c.button.lighter(89)
                                                : c.faceLight.lighter(105);
        };
        const auto darkPen = [&](bool active) {
            return hovered && active && !sunken ? c.hover.darker(105)
                   : sunken && active           ? c.button.lighter(96)
                                                : c.faceDark.darker(105);
        };
        // A one-pixel line just outside the buttons' inner edge, in the highlight colour while
        // focused and the button colour otherwise.
        const QColor focusPen = (focused ? c.highlight : c.button).lighter(101);
        const int ul = u.left(), ut = u.top(), ur = u.right(), ub = u.bottom();
        const int dl = d.left(), dt = d.top(), dr = d.right(), db = d.bottom();
        // The right-to-left branch draws the same outline, corners and bevels mirrored about the
        // buttons.
        if (!rtl) {
            p->setPen(c.outline);
            line(p, ul, ut, ul, db);
            line(p, ul, ut, ul, db);
            line(p, ul, ub, ur, ub);
            line(p, ul, ut, ur - 2, ut);
            line(p, ul, ub, ur - 2, ub);
            line(p, ur, ut + 2, ur, ub - 1);
            line(p, dr, dt, dr, db - 2);
            line(p, dl, db, dr - 2, db);
            point(p, ur - 1, ut + 1);
            point(p, dr - 1, db - 1);
            p->setPen(c.corner);
            point(p, ur - 1, ut);
            point(p, ur, ut + 1);
            point(p, dr - 1, db);
            point(p, dr, db - 1);
            p->setPen(focusPen);
            line(p, ul - 1, ut + 2, ul - 1, db - 2);
            p->setPen(lightPen(upActive));
            line(p, ul + 1, ut + 1, ur - 2, ut + 1);
            line(p, ul + 1, ut + 2, ul + 1, ub - 2);
            p->setPen(darkPen(upActive));
            line(p, ul + 1, ub - 1, ur - 2, ub - 1);
            line(p, ur - 1, ut + 2, ur - 1, ub - 1);
            p->setPen(lightPen(downActive));
            line(p, dl + 1, dt + 1, dr - 1, dt + 1);
            line(p, dl + 1, dt + 2, dl + 1, db - 1);
            p->setPen(darkPen(downActive));
            line(p, dl + 1, db - 1, dr - 2, db - 1);
            line(p, dr - 1, dt + 2, dr - 1, db - 2);
        } else {
            p->setPen(c.outline);
            line(p, ur, ut, ur, db);
            line(p, ur, ut, ur, db);
            line(p, ur, ub, ul, ub);
            line(p, ur, ut, ul + 2, ut);
            line(p, ur, ub, ul + 2, ub);
            line(p, ul, ut + 2, ul, ub - 1);
            line(p, dl, dt, dl, db - 2);
            line(p, dr, db, dl + 2, db);
            point(p, ul + 1, ut + 1);
            point(p, dl + 1, db - 1);
            p->setPen(c.corner);
            point(p, ul + 1, ut);
            point(p, ul, ut + 1);
            point(p, dl + 1, db);
            point(p, dl, db - 1);
            p->setPen(focusPen);
            line(p, ur + 1, ut + 2, ur + 1, db - 2);
            p->setPen(lightPen(upActive));
            line(p, ur - 1, ut + 1, ul + 2, ut + 1);
            line(p, ul + 1, ut + 2, ul + 1, ub - 1);
            p->setPen(darkPen(upActive));
            line(p, ur - 1, ub - 1, ul + 2, ub - 1);
            line(p, ur - 1, ut + 2, ur - 1, ub - 2);
            p->setPen(lightPen(downActive));
            line(p, dr - 1, dt + 1, dl + 1, dt + 1);
            line(p, dl + 1, dt + 2, dl + 1, db - 2);
            p->setPen(darkPen(downActive));
            line(p, dr - 1, db - 1, dl + 2, db - 1);
            line(p, dr - 1, dt + 2, dr - 1, db - 1);
        }
        // The hover ring is an inner bevel two pixels inside the button. Its light edge is on the
        // left in left-to-right and on the right in right-to-left.
        const auto ring = [&](const QRect& x) {
            const int l = x.left(), t = x.top(), rr = x.right(), b = x.bottom();
            p->setPen(c.hoverInner);
            line(p, rtl ? rr - 2 : l + 2, t + 2, rtl ? l + 2 : rr - 2, t + 2);
            line(p, rtl ? rr - 2 : l + 2, t + 3, rtl ? rr - 2 : l + 2, b - 3);
            p->setPen(c.hoverInner.darker(105));
            line(p, rtl ? rr - 2 : l + 2, b - 2, rtl ? l + 2 : rr - 2, b - 2);
            line(p, rtl ? l + 2 : rr - 2, t + 3, rtl ? l + 2 : rr - 2, b - 3);
        };
        if (hovered && upActive && !sunken)
            ring(u);
        if (hovered && downActive && !sunken)
            ring(d);

        p->setPen(c.windowText);
        // Plus and minus are five-pixel strokes around each button's centre. A pressed button
        // draws the same marks moved one pixel right and down.
        if (plusMinus) {
            QPoint m = u.center();
            if (upActive && sunken) {
                line(p, m.x() - 1, m.y() + 1, m.x() + 3, m.y() + 1);
                line(p, m.x() + 1, m.y() - 1, m.x() + 1, m.y() + 3);
            } else {
                line(p, m.x() - 2, m.y(), m.x() + 2, m.y());
                line(p, m.x(), m.y() - 2, m.x(), m.y() + 2);
            }
            m = d.center();
            if (downActive && sunken)
                line(p, m.x() - 1, m.y() + 1, m.x() + 3, m.y() + 1);
            else
                line(p, m.x() - 2, m.y(), m.x() + 2, m.y());
        } else {
            // The arrows are centred on each button and move one pixel right and down when that
            // button is pressed.
            const QImage up = loadImage(Img::arrowUpXpm, {{1, c.windowText}});
            const QImage down = loadImage(Img::arrowDownXpm, {{1, c.windowText}});
            const QPoint upShift = upActive && sunken ? QPoint(1, 1) : QPoint();
            const QPoint downShift = downActive && sunken ? QPoint(1, 1) : QPoint();
            p->drawImage(u.center() - QPoint(up.width() / 2, up.height() / 2) + upShift, up);
            p->drawImage(d.center() - QPoint(down.width() / 2, down.height() / 2) + downShift, down);
        }
    });
}

// A non-editable combo box is drawn as a command button with a divider before the arrow. An
// editable one is drawn as a line edit with a hand-drawn arrow block. Both are cached as one image
// over the whole box.
void ZORQCineStyle::drawComboBox(const QStyleOptionComplex* option, QPainter* painter,
                                 const QWidget* widget) const {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (!combo)
        return;
    const Colors c(option, widget);
    // State_On counts as sunken, so the box draws pressed both while held and while in that state.
    const bool sunken = combo->state & (State_Sunken | State_On);
    const bool enabled = combo->state & State_Enabled;
    const bool focused = enabled && (combo->state & State_HasFocus);
    const bool arrowHovered = enabled && (combo->state & State_MouseOver) && !sunken &&
                              combo->activeSubControls == SC_ComboBoxArrow;
    const bool rtl = combo->direction == Qt::RightToLeft;
    QString key = pixmapCacheKey(QStringLiteral("combobox"), option, combo->rect.size());
    if (sunken)
        key += QStringLiteral("-sunken");
    if (combo->editable)
        key += QStringLiteral("-editable");
    if (enabled)
        key += QStringLiteral("-enabled");
    key += directionSuffix(option);
    // The cached drawing uses its own painter p, so the caller's brush is read here and used to
    // fill the background.
    const QBrush callerBrush = painter->brush();
    drawCached(painter, key, combo->rect.size(), combo->rect.topLeft(), [&](QPainter* p) {
        const QRect r(QPoint(0, 0), combo->rect.size());
        p->fillRect(r, callerBrush);
        QStyleOptionComboBox copy = *combo;
        copy.rect = r;
        // The arrow rectangle is computed from the local copy, so a is already in p's coordinates.
        QRect a = proxy()->subControlRect(CC_ComboBox, &copy, SC_ComboBoxArrow, widget);
        const int al = a.left(), at = a.top(), ar = a.right(), ab = a.bottom();
        if (combo->editable) {
            QStyleOptionFrame frame;
            frame.QStyleOption::operator=(*option);
            frame.rect = r;
            frame.state |= State_Sunken;
            proxy()->drawPrimitive(PE_FrameLineEdit, &frame, p, widget);
            const int rl = r.left(), rt = r.top(), rr = r.right(), rb = r.bottom();
            p->setPen(c.outline);
            if (!rtl) {
                line(p, al, at, ar - 1, at);
                line(p, al, ab, ar - 1, ab);
                line(p, rr, rt + 2, rr, rb - 2);
                point(p, rr - 1, rt + 1);
                point(p, rr - 1, rb - 1);
                line(p, al + 1, at, al + 1, ab);
            } else {
                line(p, ar, at, al + 1, at);
                line(p, ar, ab, al + 1, ab);
                line(p, rl, rt + 2, rl, rb - 2);
                point(p, rl + 1, rt + 1);
                point(p, rl + 1, rb - 1);
                line(p, ar - 1, at, ar - 1, ab);
            }
            p->setPen(c.corner);
            if (!rtl) {
                point(p, rr - 1, rt);
                point(p, rr, rt + 1);
                point(p, rr - 1, rb);
                point(p, rr, rb - 1);
            } else {
                point(p, rl + 1, rt);
                point(p, rl, rt + 1);
                point(p, rl + 1, rb);
                point(p, rl, rb - 1);
            }
            // Light and dark bevel of the arrow block: hover colours, pressed colours or the plain face.
            const QColor outerLight = arrowHovered ? c.hover
                                      : sunken     ? c.button.lighter(89)
                                                   : c.faceLight.lighter(105);
            const QColor outerDark = arrowHovered ? c.hover.darker(105)
                                     : sunken     ? c.button.lighter(96)
                                                  : c.faceDark.darker(105);
            p->setPen(outerLight);
            if (!rtl) {
                line(p, al + 2, at + 1, ar - 1, at + 1);
                line(p, al + 2, at + 2, al + 2, ab - 2);
            } else {
                line(p, ar - 2, at + 1, al + 1, at + 1);
                line(p, al, at + 2, al, ab - 2);
            }
            p->setPen(outerDark);
            if (!rtl) {
                line(p, ar, at + 2, ar, ab - 2);
                line(p, al + 2, ab - 1, ar - 1, ab - 1);
            } else if (arrowHovered) {
                line(p, ar - 2, at + 2, ar - 2, ab - 1);
                line(p, ar - 2, ab - 1, al + 1, ab - 1);
            } else {
                line(p, ar - 2, ab - 1, al + 1, ab - 1);
                line(p, ar - 2, at + 2, ar - 2, ab - 2);
            }
            if (arrowHovered) {
                p->setPen(c.hoverInner);
                if (!rtl) {
                    line(p, al + 3, at + 2, ar - 2, at + 2);
                    line(p, al + 3, at + 3, al + 3, ab - 2);
                } else {
                    line(p, ar - 3, at + 2, al + 2, at + 2);
                    line(p, al + 1, at + 2, al + 1, ab - 2);
                }
                p->setPen(c.hoverInner.darker(105));
                if (!rtl) {
                    line(p, al + 3, ab - 2, ar - 1, ab - 2);
                    line(p, ar - 1, at + 2, ar - 1, ab - 3);
                } else {
                    line(p, ar - 3, at + 3, ar - 3, ab - 2);
                    line(p, ar - 3, ab - 2, al + 2, ab - 2);
                }
            }
            // The line at the arrow block's inner edge takes the highlight colour while the box
            // has focus.
            p->setPen((focused ? c.highlight : c.button).lighter(101));
            if (!rtl)
                line(p, al, at + 2, al, ab - 2);
            else
                line(p, ar, at + 2, ar, ab - 2);
            // The face is inset inside the bevel. When hovered it shrinks one more pixel on every
            // side, leaving room for the hover ring.
            QRect face = rtl ? a.adjusted(1, 2, -3, -2) : a.adjusted(3, 2, -1, -2);
            if (arrowHovered)
                face.adjust(1, 1, -1, -1);
            if (!enabled)
                p->fillRect(face, option->palette.window());
            else if (sunken)
                p->fillRect(face, c.faceDark);
            else if (focused || arrowHovered)
                drawGradientRect(p, face, c.focusTop, c.focusBottom);
            else
                drawGradientRect(p, face, c.faceLight, c.faceDark);
        } else {
            // The button rectangle grows by one pixel on each side. Only the enabled and hover
            // bits are passed on, and pressing replaces hover with sunken.
            QStyleOptionButton button;
            button.QStyleOption::operator=(*option);
            button.rect = r.adjusted(-1, -1, 1, 1);
            button.state = combo->state & (State_Enabled | State_MouseOver);
            if (sunken) {
                button.state &= ~State_MouseOver;
                button.state |= State_Sunken;
            }
            proxy()->drawPrimitive(PE_PanelButtonCommand, &button, p, widget);
            p->setPen(c.outline);
            // The divider moves one pixel when pressed, in step with the arrow.
            const int shift = sunken ? 1 : 0;
            if (!rtl)
                line(p, al + shift, at, al + shift, ab);
            else
                line(p, ar + shift, at, ar + shift, ab);
        }
        // The arrow moves one pixel right and down when pressed. It is then centred in the arrow
        // block, one pixel off centre towards the outer edge.
        if (sunken)
            a.translate(1, 1);
        const QImage arrow = loadImage(Img::arrowDownXpm, {{1, c.windowText}});
        const QPoint centre = a.center();
        p->drawImage(centre.x() - arrow.width() / 2 + (rtl ? -1 : 1), centre.y() - arrow.height() / 2 + 1,
                     arrow);
        // A focus rectangle is drawn only when focus arrived from the keyboard, and only on
        // non-editable boxes. It is inset by one pixel on the side next to the arrow.
        if (focused && (combo->state & State_KeyboardFocusChange) && !combo->editable) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*option);
            focus.rect = proxy()
                             ->subControlRect(CC_ComboBox, &copy, SC_ComboBoxEditField, widget)
                             .adjusted(0, 0, rtl ? 1 : -1, 0);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, p, widget);
        }
    });
}

// Four complex controls are drawn here; all others go to the base style.
void ZORQCineStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    switch (control) {
    case CC_Slider:
        drawSlider(option, painter, widget);
        return;
    case CC_ScrollBar:
        drawScrollBar(option, painter, widget);
        return;
    case CC_SpinBox:
        drawSpinBox(option, painter, widget);
        return;
    case CC_ComboBox:
        drawComboBox(option, painter, widget);
        return;
    default:
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
}

// Scroll-bar parts are tested in a fixed order and the first rectangle that holds pos wins. The
// slider therefore takes precedence over any page area it overlaps, and a point in none of these
// rectangles goes to the base style.
QStyle::SubControl ZORQCineStyle::hitTestComplexControl(ComplexControl control,
                                                        const QStyleOptionComplex* option, const QPoint& pos,
                                                        const QWidget* widget) const {
    if (control == CC_ScrollBar && qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        for (const SubControl part : {SC_ScrollBarSlider, SC_ScrollBarAddLine, SC_ScrollBarSubPage,
                                      SC_ScrollBarAddPage, SC_ScrollBarSubLine})
            if (proxy()->subControlRect(control, option, part, widget).contains(pos))
                return part;
    }
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}
