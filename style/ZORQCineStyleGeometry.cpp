// Where the parts of controls go, and how large controls are.
#include "style/ZORQCineStyle.h"

#include <QStyleOption>
#include <algorithm>

namespace {

// The slider length of a scroll bar whose button-free length is maxlen. The range test comes before the
// division, so that a full int range cannot make the divisor wrap to zero.
int scrollBarSliderLength(const QStyleOptionSlider* bar, int maxlen, int minimumLength) {
    // When maximum equals minimum there is nothing to scroll, so the slider takes the whole
    // button-free length; the check also keeps the divisor below from being a bare page step of
    // zero.
    if (bar->maximum == bar->minimum)
        return maxlen;
    // The difference is taken in 32-bit unsigned arithmetic, so minimum INT_MIN and maximum
    // INT_MAX give 0xFFFFFFFF with no signed overflow, and a maximum below the minimum wraps to a
    // huge value.
    const quint32 range = quint32(bar->maximum) - quint32(bar->minimum);
    int len;
    // Ranges above 0x3FFFFFFF, including the wrapped case of maximum below minimum (10 and 5 give
    // 0xFFFFFFFB), give a slider of only its minimum length.
    if (range > 0x3FFFFFFF) {
        len = minimumLength;
    } else {
        const quint32 page = quint32(bar->pageStep);
        // The slider's share of maxlen is one page over range plus one page: minimum 0, maximum
        // 100, page step 10 and maxlen 220 give 10 * 220 / 110 = 20 pixels, raised to the minimum
        // if smaller.
        len = int((page * quint32(maxlen)) / (range + page));
        if (len < minimumLength)
            len = minimumLength;
    }
    // The minimum length can exceed the room there is, so the result is capped at maxlen; a bar
    // whose maxlen is 0 gets a zero-length slider.
    return std::min(len, maxlen);
}

} // namespace

// Places the parts of spin boxes, combo boxes, scroll bars and sliders from option->rect, and
// returns the common style's rectangle for every other control or part.
QRect ZORQCineStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl subControl, const QWidget* widget) const {
    // The common style divides by zero for a scroll bar over the full int range, and its answer for a
    // scroll bar's parts is never used: every part is placed here, and it knows no others.
    const bool ownScrollBar = control == CC_ScrollBar && qstyleoption_cast<const QStyleOptionSlider*>(option);
    const QRect base =
        ownScrollBar ? QRect() : QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect o = option->rect;
    const int w = o.width(), h = o.height();
    // visualRect flips a rectangle horizontally within o when the direction is right-to-left and
    // returns it unchanged otherwise; applying it twice gives back the input, which the combo
    // arrow relies on.
    const auto mirror = [&](const QRect& r) { return visualRect(option->direction, o, r); };
    // The two points are both inside the rectangle, so corners(0, 0, 15, 7) is 16 pixels wide and
    // 8 high.
    const auto corners = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };

    switch (control) {
    case CC_SpinBox: {
        if (!qstyleoption_cast<const QStyleOptionSpinBox*>(option))
            return base;
        // c splits the height between the two buttons: for h = 21, c = 10, so the up button spans
        // rows top to top + 10 and the down button rows 10 to 20; both are 17 pixels wide, from
        // right - 16 to right.
        const int c = h / 2;
        const int f = proxy()->pixelMetric(PM_DefaultFrameWidth);
        switch (subControl) {
        case SC_SpinBoxUp:
            return mirror(corners(o.right() - 16, o.top(), o.right(), o.top() + c));
        case SC_SpinBoxDown:
            return mirror(corners(o.right() - 16, c, o.right(), h - 1));
        case SC_SpinBoxEditField:
            // The edit field is inset by the frame width on every side and by 16 more pixels on
            // the right, where the buttons sit.
            return mirror(o.adjusted(f, f, -16 - f, -f));
        default:
            return base;
        }
    }
    case CC_ComboBox: {
        const int f = proxy()->pixelMetric(PM_DefaultFrameWidth);
        if (subControl == SC_ComboBoxArrow) {
            // The arrow is widened in left-to-right terms and then mirrored back: a base arrow
            // with right 99, top 0 and height 20 becomes x 84 to 100 and y -2 to 21, one pixel
            // past its right edge and two past the top and bottom.
            QRect a = mirror(base);
            a = QRect(a.right() - 15, a.top() - 2, 17, a.height() + 4);
            return mirror(a);
        }
        if (subControl == SC_ComboBoxEditField) {
            // The edit field leaves the frame on all sides and 16 pixels for the arrow: w = 120
            // and f = 2 give a width of 120 - 4 - 16 = 100.
            QRect e(o.left() + f, o.top() + f, w - 2 * f - 16, h - 2 * f);
            const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            // Only a non-editable combo gets 2 pixels of side padding, and its text moves down and
            // right by one pixel while it is pressed or open.
            if (combo && !combo->editable) {
                e.adjust(2, 0, -2, 0);
                if (option->state & (State_Sunken | State_On))
                    e.translate(1, 1);
            }
            return mirror(e);
        }
        return base;
    }
    case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            return base;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int e = proxy()->pixelMetric(PM_ScrollBarExtent, option, widget);
        const int length = horizontal ? w : h;
        // Forty-eight pixels are kept out of the slider's travel and the travel starts 16 pixels
        // in: a bar 200 long has maxlen 152.
        const int maxlen = std::max(length - 48, 0); // a bar too short for its buttons has no slider room
        const int len =
            scrollBarSliderLength(bar, maxlen, proxy()->pixelMetric(PM_ScrollBarSliderMin, option, widget));
        // sliderPositionFromValue maps the position onto 0 to maxlen - len, reversed for
        // upside-down bars: minimum 0, maximum 100, position 50, maxlen 152 and len 20 give 66, so
        // start is 82.
        const int start = 16 + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                       maxlen - len, bar->upsideDown);
        QRect r;
        switch (subControl) {
        case SC_ScrollBarSubLine:
            r = horizontal ? corners(o.left(), o.top(), o.right() - 16, o.top() + e - 1)
                           : corners(o.left(), o.top(), o.left() + e - 1, o.bottom() - 16);
            break;
        case SC_ScrollBarAddLine:
            r = horizontal ? corners(o.right() - 15, o.top(), o.right(), o.top() + e - 1)
                           : corners(o.left(), o.bottom() - 15, o.left() + e - 1, o.bottom());
            break;
        case SC_ScrollBarSubPage:
            r = horizontal ? corners(o.left() + 16, o.top(), start - 1, o.top() + e - 1)
                           : corners(o.left(), o.top() + 16, o.left() + e - 1, start - 1);
            break;
        case SC_ScrollBarAddPage:
            // The add page runs from just past the slider to maxlen + 15, the last pixel of the
            // travel that begins at 16.
            r = horizontal ? corners(start + len, 0, maxlen + 15, e - 1)
                           : corners(0, start + len, e - 1, maxlen + 15);
            break;
        case SC_ScrollBarSlider:
            r = horizontal ? corners(start, 0, start + len - 1, e - 1)
                           : corners(0, start, e - 1, start + len - 1);
            break;
        case SC_ScrollBarGroove:
            // The groove drops 16 pixels at the start and 32 at the end of the bar's length.
            r = horizontal ? o.adjusted(16, 0, -32, 0) : o.adjusted(0, 16, 0, -32);
            break;
        default:
            // For a scroll bar, base is an empty rectangle, so any part not placed above comes
            // back empty.
            r = base;
            break;
        }
        // Every part is computed left-to-right and mirrored once here, so a horizontal bar flips
        // in right-to-left layouts.
        return mirror(r);
    }
    case CC_Slider: {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!slider)
            return base;
        const int offset = proxy()->pixelMetric(PM_SliderTickmarkOffset, option, widget);
        // t moves the groove and handle away from the ticks: ticks above add the offset, ticks
        // below subtract it, and ticks on both sides cancel to 0.
        int t = 0;
        if (slider->tickPosition & QSlider::TicksAbove)
            t += offset;
        if (slider->tickPosition & QSlider::TicksBelow)
            t -= offset;
        const QPoint centre = o.center();
        const bool horizontal = slider->orientation == Qt::Horizontal;
        if (subControl == SC_SliderGroove) {
            QRect r = base;
            if (horizontal) {
                // The groove becomes 4 pixels thick and is centred one pixel before the centre: a
                // centre y of 10 and t = 0 put its centre at y 9.
                r.setBottom(r.top() + 3);
                r.moveCenter(QPoint(centre.x(), centre.y() - 1 + t));
            } else {
                r.setRight(r.left() + 3);
                r.moveCenter(QPoint(centre.x() - 1 + t, centre.y()));
            }
            return r;
        }
        // The handle is 11 by 15 for a horizontal slider and 15 by 11 for a vertical one, centred
        // across the groove with the same tick shift t.
        if (subControl == SC_SliderHandle)
            return horizontal ? QRect(base.left(), centre.y() - 7 + t, 11, 15)
                              : QRect(centre.x() - 7 + t, base.top(), 15, 11);
        return base;
    }
    default:
        return base;
    }
}

// Starts from the common style's size and pads or replaces it per contents type; all other types
// pass through unchanged.
QSize ZORQCineStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& contentsSize, const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    switch (type) {
    case CT_PushButton:
        return s + QSize(12, 2);
    case CT_RadioButton:
        return s + QSize(1, 1);
    case CT_ToolButton:
        return s + QSize(3, 3);
    case CT_ComboBox:
        return s + QSize(0, 1);
    case CT_MenuBarItem:
        return s + QSize(0, 2);
    case CT_MenuItem:
        // A separator menu item is 2 pixels tall without text and one line of its font's spacing
        // with text.
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && item->menuItemType == QStyleOptionMenuItem::Separator)
            s.setHeight(item->text.isEmpty() ? 2 : item->fontMetrics.lineSpacing());
        return s;
    case CT_Slider:
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const int offset = proxy()->pixelMetric(PM_SliderTickmarkOffset, option, widget);
            int extra = 0;
            // Each side that has ticks adds one offset across the slider, so ticks on both sides
            // add twice the offset.
            if (slider->tickPosition & QSlider::TicksBelow)
                extra += offset;
            if (slider->tickPosition & QSlider::TicksAbove)
                extra += offset;
            if (slider->orientation == Qt::Horizontal)
                s.rheight() += extra;
            else
                s.rwidth() += extra;
        }
        return s;
    case CT_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // The length is the minimum slider length plus the 48 pixels that subControlRect keeps
            // out of the travel: a minimum of 26 gives 74, so a bar of this size has room for just
            // a minimum-length slider.
            const int length = proxy()->pixelMetric(PM_ScrollBarSliderMin, option, widget) + 48;
            const int extent = proxy()->pixelMetric(PM_ScrollBarExtent, option, widget);
            return bar->orientation == Qt::Horizontal ? QSize(length, extent) : QSize(extent, length);
        }
        return s;
    case CT_SpinBox: {
        // Qt 6 spin boxes pass the bare text height; the frame that the edit field leaves is added here so
        // that the text is not clipped.
        int height = proxy()->sizeFromContents(CT_LineEdit, option, contentsSize, widget).height() +
                     2 * proxy()->pixelMetric(PM_DefaultFrameWidth);
        // The height is forced odd, so 24 becomes 23; with a rectangle at top 0 that gives c = 11,
        // and the up button (rows 0 to 11) and down button (rows 11 to 22) get 12 rows each.
        if (height % 2 == 0)
            --height;
        // Only the height is replaced; the width stays the common style's.
        return QSize(s.width(), height);
    }
    default:
        return s;
    }
}

QRect ZORQCineStyle::subElementRect(SubElement element, const QStyleOption* option,
                                    const QWidget* widget) const {
    switch (element) {
    case SE_RadioButtonIndicator: {
        const QRect r = QProxyStyle::subElementRect(element, option, widget);
        // The radio indicator grows one pixel down and one pixel outward: to the right in
        // left-to-right layouts, to the left in right-to-left ones.
        return option->direction == Qt::RightToLeft ? r.adjusted(-1, 0, 0, 1) : r.adjusted(0, 0, 1, 1);
    }
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
    case SE_ProgressBarLabel:
        // The groove, the contents and the label of a progress bar all take the whole option
        // rectangle.
        return option->rect;
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}
