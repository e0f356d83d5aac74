// The control elements: tabs, progress bars, menus, headers, tool boxes, splitters and tool bars.
#include "style/ZORQCineStyle.h"
#include "style/ZORQCineStyleDrawing.h"
#include "style/ZORQCineStyleImages.h"
#include "style/ZORQCineStylePrivate.h"

#include <QApplication>
#include <QPixmapCache>
#include <QStyleOption>
#include <QTextOption>
#include <QWidget>
#include <algorithm>

using namespace ZORQCineStyleDrawing;
namespace Img = ZORQCineStyleImages;

namespace {

// Maps tab coordinates given for a north tab in a left-to-right layout (outer edge at the top, start edge
// at the left) onto the real shape, so that every tab variant is drawn by one piece of code.
class TabFrame {
public:
    // Logical x runs along the tab bar and logical y from the outer edge inward, so for west and
    // east tabs x spans the rect's height and y its width; a west tab 30 wide and 80 tall gets x2
    // = 79 and y2 = 29. Mirroring applies only to horizontal shapes, because in vertical bars the
    // tabs are stacked top to bottom in both layout directions.
    TabFrame(const QRect& r, QTabBar::Shape shape, Qt::LayoutDirection direction) : r_(r), shape_(shape) {
        vertical_ = shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast;
        mirrored_ = !vertical_ && direction == Qt::RightToLeft;
        x2 = (vertical_ ? r.height() : r.width()) - 1;
        y2 = (vertical_ ? r.width() : r.height()) - 1;
    }
    // Either value is negative when the rect is empty, and drawTabShape returns early in that
    // case.
    int x2, y2; // the far edges; x1 = y1 = 0

    // The x flip happens before the shape mapping. For a north tab at (10, 20) that is 100 wide in
    // a right-to-left layout, x2 = 99 and map(3, 0) gives x = 96, which is the point (106, 20).
    // South measures y upward from the bottom, west measures it rightward from the left edge, and
    // east measures it leftward from the right edge. Any other shape falls back to the north
    // mapping.
    QPoint map(int x, int y) const {
        if (mirrored_)
            x = x2 - x;
        switch (shape_) {
        case QTabBar::RoundedSouth:
            return {r_.left() + x, r_.bottom() - y};
        case QTabBar::RoundedWest:
            return {r_.left() + y, r_.top() + x};
        case QTabBar::RoundedEast:
            return {r_.right() - y, r_.top() + x};
        default:
            return {r_.left() + x, r_.top() + y};
        }
    }
    bool mirrored() const { return mirrored_; }
    // The rect is normalized because south, east and mirrored mappings can swap the order of the
    // two corners.
    QRect rect(int xa, int ya, int xb, int yb) const { return QRect(map(xa, ya), map(xb, yb)).normalized(); }
    void line(QPainter* p, int xa, int ya, int xb, int yb) const { p->drawLine(map(xa, ya), map(xb, yb)); }
    void point(QPainter* p, int x, int y) const { p->drawPoint(map(x, y)); }
    // The gradient ends at the two mapped points, so the colour runs from the first logical point
    // to the second whatever the tab's shape or direction.
    void gradientLine(QPainter* p, int xa, int ya, int xb, int yb, const QColor& from,
                      const QColor& to) const {
        QLinearGradient g(map(xa, ya), map(xb, yb));
        g.setColorAt(0, from);
        g.setColorAt(1, to);
        p->setPen(QPen(QBrush(g), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        line(p, xa, ya, xb, yb);
    }

private:
    QRect r_;
    QTabBar::Shape shape_;
    bool vertical_ = false;
    bool mirrored_ = false;
};

// Draws the tab in logical north coordinates, three pixels below the raised selected tab. Its
// sides stop o pixels short of the inner edge so they meet the tab bar base. The rows at y2 and
// y2-1 draw the base line itself under the tab, in baseLight and in the outline colour.
void drawUnselectedTab(QPainter* p, const TabFrame& f, const QStyleOptionTab* tab, const Colors& c, int o,
                       const QColor& baseLight) {
    const int x1 = 0, y1 = 0, x2 = f.x2, y2 = f.y2;
    // Hover counts only for enabled tabs, so a disabled tab never gets the hover colours.
    const bool hover = (tab->state & QStyle::State_MouseOver) && (tab->state & QStyle::State_Enabled);
    const bool enabled = tab->state & QStyle::State_Enabled;
    // A tab at the beginning that follows a left corner widget is drawn like a middle tab.
    // drawTabShape sends the only tab to drawSelectedTab, so OnlyOneTab never arrives here.
    const bool first = tab->position == QStyleOptionTab::Beginning &&
                       !(tab->cornerWidgets & QStyleOptionTab::LeftCornerWidget);
    const bool last = tab->position == QStyleOptionTab::End;
    const bool nextSelected = tab->selectedPosition == QStyleOptionTab::NextIsSelected;
    const bool previousSelected = tab->selectedPosition == QStyleOptionTab::PreviousIsSelected;

    // When the previous tab is selected, the body reaches one pixel back under that tab's edge. A
    // first tab starts two pixels in to leave room for its rounded corner.
    const int bodyLeft = previousSelected ? x1 - 1 : first ? x1 + 2 : x1;
    const int bodyRight = last ? x2 - 1 : x2;
    // Disabled tabs get no body fill. A hovered body starts one row lower than a plain one because
    // the hover rows at y1+4 and y1+5 are drawn over it below.
    if (enabled) {
        if (hover)
            drawGradientRect(p, f.rect(bodyLeft, y1 + 5, bodyRight, y2 - o), c.buttonLight101,
                             c.buttonTint85);
        else
            drawGradientRect(p, f.rect(bodyLeft, y1 + 4, bodyRight, y2 - o), c.midGrey, c.gradientBottom);
    }
    p->setPen(c.outline);
    // The top outline sits at y1+3, which keeps unselected tabs lower than the selected tab's top
    // at y1.
    f.line(p, previousSelected ? x1 : first ? x1 + 3 : x1 + 1, y1 + 3, last ? x2 - 3 : x2, y1 + 3);
    // No start edge is drawn next to a selected tab, because the selected tab's own side line
    // covers that column.
    if (first) {
        f.line(p, x1 + 1, y1 + 5, x1 + 1, y2 - o);
        f.point(p, x1 + 2, y1 + 4);
    } else if (!previousSelected) {
        f.line(p, x1, y1 + 4, x1, y2 - o);
    }
    if (last) {
        f.line(p, x2 - 1, y1 + 5, x2 - 1, y2 - o);
        f.point(p, x2 - 2, y1 + 4);
    }
    // Corner pixels take the softer corner colour, so the outline's turns look rounded.
    p->setPen(c.corner);
    if (first) {
        f.point(p, x1 + 2, y1 + 3);
        f.point(p, x1 + 1, y1 + 4);
    } else if (!previousSelected) {
        f.point(p, x1, y1 + 3);
    }
    if (last) {
        f.point(p, x2 - 2, y1 + 3);
        f.point(p, x2 - 1, y1 + 4);
    }
    if (hover) {
        p->setPen(c.hoverInner);
        f.line(p, bodyLeft, y1 + 5, last ? x2 - 2 : x2 + 1, y1 + 5);
    }
    // These extents match the top outline at y1+3, so the inner highlight row lies exactly under
    // it.
    const int innerLeft = previousSelected ? x1 : first ? x1 + 3 : x1 + 1;
    const int innerRight = last ? x2 - 3 : x2;
    if (hover) {
        p->setPen(c.hover);
        f.line(p, innerLeft, y1 + 4, innerRight, y1 + 4);
    } else {
        f.gradientLine(p, innerLeft, y1 + 4, innerRight, y1 + 4, c.tabLight, c.tabTint);
    }
    // A first tab gets a light inner side line at its start, and a last tab gets a dark one at its
    // end, matching light from the upper left.
    if (first)
        f.gradientLine(p, x1 + 2, y1 + 6, x1 + 2, y2 - o, c.tabLight, c.tabTint);
    if (last)
        f.gradientLine(p, x2 - 2, y1 + 6, x2 - 2, y2 - o, c.buttonDark, c.buttonDark120);

    // When the next tab is selected, the base rows stop one pixel short, leaving that pixel for
    // the corner point drawn at the end of this function.
    const int baseRight = nextSelected ? x2 - 1 : x2;
    p->setPen(baseLight);
    // The light row is the outermost base row at y2, and the outline row above it at y2-1 joins
    // the neighbouring tabs' base rows.
    f.line(p, first ? x1 + 2 : previousSelected ? x1 + 1 : x1, y2, baseRight, y2);
    if (last)
        f.point(p, x2 + 1, y2);
    p->setPen(c.outline);
    f.line(p, first ? x1 + 1 : x1, y2 - 1, baseRight, y2 - 1);
    if (first)
        f.point(p, x1 + 1, y2);
    if (last)
        f.point(p, x2 - 1, y2 - 1);
    p->setPen(c.corner);
    if (first)
        f.point(p, x1, y2);
    if (nextSelected)
        f.point(p, x2, y2 - 1);
}

// The selected tab is drawn raised from y1. Its sides come down to y2-o-1, where the pane frame
// begins, except a first tab's start side, which runs down to y2. Its body is filled with whatever
// brush the painter holds on entry.
void drawSelectedTab(QPainter* p, const TabFrame& f, const QStyleOptionTab* tab, const Colors& c, int o) {
    const int x1 = 0, y1 = 0, x2 = f.x2, y2 = f.y2;
    const bool only = tab->position == QStyleOptionTab::OnlyOneTab;
    // The only tab counts as both the beginning and the last tab, so both of its sides move or
    // round as needed.
    const bool beginning = tab->position == QStyleOptionTab::Beginning || only;
    const bool corner = tab->cornerWidgets & QStyleOptionTab::LeftCornerWidget;
    const bool first = beginning && !corner;
    const bool firstAfterCorner = beginning && corner;
    const bool last = tab->position == QStyleOptionTab::End || only;
    const int s = firstAfterCorner ? 1 : 0; // the start side moves inward after a corner widget
    const int e = last ? 1 : 0;             // the end side moves inward on the last tab

    // Only enabled tabs are filled, so a disabled selected tab shows the background through its
    // outline.
    if (tab->state & QStyle::State_Enabled)
        p->fillRect(f.rect(x1 + 1 + s, y1 + 1, x2 - e, y2 - o - 1), p->brush());
    p->setPen(c.outline);
    f.line(p, x1 + 2 + s, y1, x2 - 2 - e, y1);
    f.line(p, x1 + s, y1 + 2, x1 + s, first ? y2 : y2 - o - 1);
    f.line(p, x2 - e, y1 + 2, x2 - e, y2 - o - 1);
    f.point(p, x2 - 1 - e, y1 + 1);
    f.point(p, x1 + 1 + s, y1 + 1);
    // Points at x2+1 and x1-1 lie just outside the logical rect and reach into the neighbouring
    // tabs, joining the outline to their base rows.
    f.point(p, x2 + 1 - e, y2 - o);
    if (first)
        f.point(p, x1 - 1, y2 + 1);
    else if (firstAfterCorner)
        f.point(p, x1, y2 - o);
    else
        f.point(p, x1 - 1, y2 - o);
    p->setPen(c.corner);
    f.point(p, x1 + 1 + s, y1);
    f.point(p, x1 + s, y1 + 1);
    f.point(p, x2 - 1 - e, y1);
    f.point(p, x2 - e, y1 + 1);
    f.point(p, x2 - e, y2 - o);
    if (firstAfterCorner) {
        f.point(p, x1 + 1, y2 - o);
        f.point(p, x1, y2 - o + 1);
    } else if (!first) {
        f.point(p, x1, y2 - o);
    }
    p->setPen(c.tabLight);
    f.line(p, x1 + 2 + s, y1 + 1, x2 - 2 - e, y1 + 1);
    // The light comes from the upper left in both directions: mirrored, the light inner side line is the
    // end side's, the dark one the start side's.
    p->setPen(f.mirrored() ? c.buttonDark : c.tabLight);
    f.line(p, x1 + 1 + s, y1 + 2, x1 + 1 + s, first ? y2 : y2 - o - 1);
    p->setPen(f.mirrored() ? c.tabLight : c.buttonDark);
    f.line(p, x2 - 1 - e, y1 + 2, x2 - 1 - e, y2 - o - 1);
    p->setPen(c.corner);
    f.point(p, x2 + 1 - e, y2 - 1);
}

} // namespace

// Builds one TabFrame for the tab's shape and direction and passes it to the selected or
// unselected drawer, which both work in logical north coordinates.
void ZORQCineStyle::drawTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (!tab)
        return;
    const Colors c(option, widget);
    const TabFrame frame(tab->rect, tab->shape, tab->direction);
    // An empty rect gives a negative far edge, and the tab is then not drawn at all.
    if (frame.x2 < 0 || frame.y2 < 0)
        return;
    const bool selected = (tab->state & State_Selected) || tab->position == QStyleOptionTab::OnlyOneTab;
    // The overlap is the height of the base line that the tabs share with the pane frame. The
    // drawers stop side lines that many pixels short of the inner edge.
    const int o = proxy()->pixelMetric(PM_TabBarBaseOverlap, option, widget);
    // For north and west tabs, the inner row at logical y2 borders the pane's top or left edge,
    // which gets the light colour. For south and east tabs it borders the bottom or right edge and
    // gets the dark colour.
    const bool lightBase = tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::RoundedWest;
    // The helpers change the pen freely, so the whole drawing is wrapped in save and restore.
    painter->save();
    if (selected)
        drawSelectedTab(painter, frame, tab, c, o);
    else
        drawUnselectedTab(painter, frame, tab, c, o, lightBase ? c.tabLight : c.buttonDark);
    painter->restore();
}

// Draws the chunk's outline and corners, then fills it with a cached pixmap of stripes clipped to
// the chunk. Vertical bars are drawn with the same horizontal code through a rotation.
void ZORQCineStyle::drawProgressBarContents(const QStyleOption* option, QPainter* painter,
                                            const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // A progress value of -1 draws no contents at all.
    if (!bar || bar->progress == -1)
        return;
    const Colors c(option, widget);
    QRect rect = bar->rect;
    // A range of 0 to 0 marks a busy bar: a short chunk slides back and forth instead of showing a
    // fill level.
    const bool busy = bar->minimum == 0 && bar->maximum == 0;
    const bool vertical = !(bar->state & State_Horizontal);
    const bool inverted = bar->invertedAppearance;
    painter->save();
    // The rect's width and height are swapped, and the painter is rotated 90 degrees with a
    // replacing transform, so the code below can treat the bar as horizontal.
    if (vertical) {
        rect = QRect(rect.left(), rect.top(), rect.height(), rect.width());
        QTransform m;
        m.translate(rect.bottom() - rect.top(), 0);
        m.rotate(90);
        painter->setTransform(m, false);
    }
    // Two pixels of groove are left on each side, so the chunk is four pixels narrower than the
    // rect.
    const int maxWidth = rect.width() - 4;
    int barWidth = maxWidth;
    if (!busy) {
        // An empty range counts as no progress rather than a division by zero.
        const qint64 span = qint64(bar->maximum) - bar->minimum;
        const qint64 done = qint64(std::max(bar->progress, bar->minimum)) - bar->minimum;
        barWidth = span > 0 ? int(double(done) / double(span) * maxWidth) : 0;
        // Four pixels is the smallest chunk the rounded ends below can be drawn on.
        barWidth = std::max(barWidth, 4);
    }
    // Vertical bars count as reversed before the inverted flag is applied, and inverted flips
    // whichever direction results.
    bool reverse = vertical || bar->direction == Qt::RightToLeft;
    if (inverted)
        reverse = !reverse;
    QRect p;
    const int h = rect.height();
    if (busy) {
        // The busy chunk is half as wide as its travel, which is two thirds of the usable width.
        const int slide = (2 * maxWidth) / 3;
        if (slide <= 0) { // too small to slide in
            painter->restore();
            return;
        }
        // The step is scaled so that 25 values of animateStep cover one travel length. The
        // position then forms a triangle wave: with slide = 60 and step = 70, 70 % 120 is at least
        // 60, so the chunk moves back and sits at 60 - 10 = 50.
        const int step = int(qint64(d->animateStep) * slide / 25);
        const int pos = step % (2 * slide) < slide ? step % slide : slide - step % slide;
        p = QRect(rect.left() + 2 + pos, rect.top() + 2, slide / 2, h - 4);
    } else if (!reverse) {
        p = QRect(rect.left() + 2, rect.top() + 2, barWidth, h - 4);
    } else {
        // A reversed bar is anchored at the right, two pixels in, and grows to the left.
        p = QRect(rect.right() - 1 - barWidth, rect.top() + 2, barWidth, h - 4);
    }
    const int l = p.left(), t = p.top(), r = p.right(), b = p.bottom();
    // A busy chunk rounds both of its ends by two pixels. A determinate chunk rounds its starting
    // end by one pixel.
    const int k = busy ? 2 : 1;
    painter->setPen(c.hover);
    if (!reverse || busy) {
        // At the minimum width of four pixels, the top and bottom lines would be too short to
        // draw, so only single points are set.
        if (!busy && barWidth == 4) {
            point(painter, l + 1, t);
            point(painter, l + 1, b);
        } else {
            line(painter, l + k, t, r - 2, t);
            line(painter, l + k, b, r - 2, b);
        }
        line(painter, l, t + k, l, b - k);
        line(painter, r, t + 2, r, b - 2);
    } else {
        if (barWidth == 4) {
            point(painter, r - 1, t);
            point(painter, r - 1, b);
        } else {
            line(painter, r - k, t, l + 2, t);
            line(painter, r - k, b, l + 2, b);
        }
        line(painter, r, t + k, r, b - k);
        line(painter, l, t + 2, l, b - 2);
    }
    // The corner pixels soften the chunk's outline. A busy chunk gets the double rounding at its
    // start that k = 2 gave its lines.
    painter->setPen(c.progressCorner);
    if (!reverse || busy) {
        if (busy) {
            point(painter, l + 1, t);
            point(painter, l, t + 1);
            point(painter, l + 1, b);
            point(painter, l, b - 1);
        } else {
            point(painter, l, t);
            point(painter, l, b);
        }
        point(painter, r - 1, t);
        point(painter, r, t + 1);
        point(painter, r - 1, b);
        point(painter, r, b - 1);
    } else {
        point(painter, r, t);
        point(painter, r, b);
        point(painter, l + 1, t);
        point(painter, l, t + 1);
        point(painter, l + 1, b);
        point(painter, l, b - 1);
    }
    // The stripe pixmap depends only on the bar's size and enabled state, so bars that share these
    // reuse one cached pixmap.
    const QString key = QString::asprintf("progressBarContents-%dx%d-%d", rect.width(), rect.height(),
                                          (bar->state & State_Enabled) ? 1 : 0);
    QPixmap stripes;
    // The pixmap is 24 pixels wider than the rect so it can be shifted left under the clip. A bar
    // six pixels tall or less leaves the pixmap null, and the stripes are then skipped.
    if (!QPixmapCache::find(key, &stripes) && rect.width() + 24 > 0 && h - 6 > 0) {
        stripes = QPixmap(rect.width() + 24, h - 6);
        stripes.fill(Qt::white);
        QPainter sp(&stripes);
        const int ph = stripes.height();
        // The stripes are 10 pixels wide and alternate between the highlight colour and a slightly
        // lighter shade, so the pattern repeats every 20 pixels.
        for (int i = 0; i < stripes.width() + 1; i += 10) {
            const QColor colour = (i / 10) % 2 ? c.highlight.lighter(105) : c.highlight;
            sp.setPen(colour);
            sp.drawLine(i - 1, 0, i + 9, 0);
            sp.drawLine(i - 1, ph - 1, i + 9, ph - 1);
            sp.fillRect(QRect(i, 0, 10, ph), colour);
        }
        sp.end();
        QPixmapCache::insert(key, stripes);
    }
    if (!stripes.isNull()) {
        // The clip keeps the stripes one pixel inside the chunk's sides and above its bottom line.
        // It replaces any earlier clip.
        painter->setClipRect(p.adjusted(1, 0, -1, -1), Qt::ReplaceClip);
        // A forward bar shifts the stripes by barWidth modulo 20, one full pattern period, so the
        // pattern stays fixed relative to the growing end. For a barWidth of 47 the offset is l -
        // 18. Reversed bars anchor the stripes at l - 25, and busy chunks at l.
        const int x = busy ? l : reverse ? l - 25 : l + barWidth % 20 - 25;
        painter->drawPixmap(x, t + 1, stripes);
    }
    painter->restore();
}

// Draws the text twice: first across the whole bar, then clipped to one part of the bar in the
// other colour, so the text changes colour where the chunk ends. Busy bars get no label.
void ZORQCineStyle::drawProgressBarLabel(const QStyleOption* option, QPainter* painter) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (!bar || (bar->minimum == 0 && bar->maximum == 0))
        return;
    painter->save();
    QRect rect = bar->rect;
    QFont font;
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->setPen(bar->palette.color(QPalette::Text));
    const bool vertical = !(bar->state & State_Horizontal);
    const bool inverted = bar->invertedAppearance;
    const bool bottomToTop = bar->bottomToTop;
    // A bottom-to-top bar is rotated -90 degrees and a top-to-bottom bar +90 degrees, so the text
    // reads along the bar in its own direction.
    if (vertical) {
        rect = QRect(rect.left(), rect.top(), rect.height(), rect.width());
        QTransform m;
        if (bottomToTop) {
            m.translate(0, rect.width());
            m.rotate(-90);
        } else {
            m.translate(rect.height(), 0);
            m.rotate(90);
        }
        painter->setTransform(m, false);
    }
    const qint64 span = qint64(bar->maximum) - bar->minimum;
    // pos is the filled length in pixels. For a range of 0 to 100, progress 30 and a width of 200,
    // pos is 60. An empty range gives 0.
    const int pos =
        span != 0 ? int(double(qint64(bar->progress) - bar->minimum) / double(span) * rect.width()) : 0;
    // When flip is set the filled part lies at the right of the unrotated rect. For a vertical bar
    // that happens when inverted equals bottomToTop, and for a horizontal bar when exactly one of
    // right-to-left layout and inverted holds.
    const bool flip = vertical ? inverted == bottomToTop : (bar->direction == Qt::RightToLeft) != inverted;
    QRect leftRect;
    const QColor text = bar->palette.color(QPalette::Text);
    const QColor base = bar->palette.color(QPalette::Base);
    // Unflipped: the first pass uses the text colour and the clipped pass paints the filled part
    // on the left in the base colour. Past a full bar, the whole text is base-coloured. A negative
    // pos leaves no clip rect, and the whole text stays in the text colour.
    if (!flip) {
        if (pos >= 0 && pos <= rect.width())
            leftRect = QRect(rect.left(), rect.top(), pos, rect.height());
        else if (pos > rect.width())
            painter->setPen(base);
    } else {
        // Flipped: q is the unfilled width on the left. The first pass uses the base colour for
        // the filled right part, and the clipped pass redraws the left part in the text colour. A
        // negative q means the bar is past full, so all the text is base-coloured, and a q above
        // the width means nothing is filled.
        const int q = rect.width() - pos;
        if (q >= 0 && q <= rect.width()) {
            painter->setPen(base);
            leftRect = QRect(rect.left(), rect.top(), q, rect.height());
        } else {
            painter->setPen(q < 0 ? base : text);
        }
    }
    // AlignAbsolute keeps the centring from being mirrored by the layout direction, so both passes
    // place the text at the same spot.
    const QTextOption align(Qt::AlignAbsolute | Qt::AlignHCenter | Qt::AlignVCenter);
    painter->drawText(QRectF(rect), bar->text, align);
    if (!leftRect.isNull()) {
        painter->setPen(flip ? text : base);
        painter->setClipRect(leftRect, Qt::IntersectClip);
        painter->drawText(QRectF(rect), bar->text, align);
    }
    painter->restore();
}

// Draws a menu item in four layers: the background or highlight, the check indicator, the icon in
// the check column, and the label with its optional tab-separated shortcut. A submenu item also
// gets an arrow. Separators return after drawing their line.
void ZORQCineStyle::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item)
        return;
    const Colors c(option, widget);
    const QRect rect = item->rect;
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), w = rect.width(), h = rect.height();
    const int cy = rect.center().y();
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    const bool checked = item->checked;
    const bool sunken = item->state & State_Sunken;
    painter->save();
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->fillRect(rect, c.window.lighter(103));
        int textWidth = 0;
        if (!item->text.isEmpty()) {
            painter->setFont(item->font);
            proxy()->drawItemText(painter, rect.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                  item->palette, enabled, item->text, QPalette::Text);
            textWidth = item->fontMetrics.horizontalAdvance(item->text) + 5;
        }
        const bool reverse = item->direction == Qt::RightToLeft;
        painter->setPen(c.corner);
        // The separator line starts after any title text in a left-to-right layout and ends before
        // it in a right-to-left one, keeping 5 pixels from each side.
        line(painter, x1 + 5 + (reverse ? 0 : textWidth), cy, x2 - 5 - (reverse ? textWidth : 0), cy);
        painter->restore();
        return;
    }
    if (selected) {
        drawGradientRect(painter, rect, c.highlight.lighter(105), c.highlight.darker(110));
        painter->setPen(c.highlight.lighter(110));
        painter->drawLine(rect.topLeft(), rect.topRight());
        painter->setPen(c.highlight.darker(115));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    } else {
        painter->fillRect(rect, c.window.lighter(103));
    }
    // The check box is a 13 by 13 square, 7 pixels in from the start edge and centred vertically.
    // visualRect mirrors it in right-to-left layouts.
    const QRect checkRect = visualRect(item->direction, rect, QRect(x1 + 7, cy - 6, 13, 13));
    if (item->checkType != QStyleOptionMenuItem::NotCheckable) {
        // An exclusive item without an icon gets a circle image, with its dot drawn while checked
        // or pressed. Pressed state blends the dot's colours halfway toward the window colour.
        if (item->icon.isNull() && item->checkType == QStyleOptionMenuItem::Exclusive) {
            painter->drawImage(
                checkRect.topLeft(),
                loadImage(Img::circleOutlineXpm,
                          {{0, c.outline},
                           {1, c.corner},
                           {2, c.base},
                           {3, selected ? blendColors(c.outline, c.highlight, 50) : c.corner}}));
            if (checked || sunken)
                painter->drawImage(
                    checkRect,
                    loadImage(Img::radioDotXpm,
                              {{1, sunken ? blendColors(c.window, c.textMid, 50) : c.textMid},
                               {2, sunken ? blendColors(c.window, c.windowText, 50) : c.windowText}}));
        } else if (item->icon.isNull()) {
            painter->setPen(c.outline);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(checkRect.adjusted(0, 0, -1, -1));
            painter->setPen(blendColors(c.outline, selected ? c.highlight : c.window, 50));
            painter->drawPoint(checkRect.topLeft());
            painter->drawPoint(checkRect.topRight());
            painter->drawPoint(checkRect.bottomLeft());
            painter->drawPoint(checkRect.bottomRight());
            painter->fillRect(checkRect.adjusted(1, 1, -1, -1), c.base);
            if (checked || sunken) {
                const QImage cross = loadImage(
                    Img::checkCrossXpm, {{0, sunken ? blendColors(c.window, c.windowText, 50) : c.text},
                                         {1, sunken ? blendColors(c.window, c.textMid, 50) : c.textMid}});
                painter->drawImage(checkRect.center() - QPoint(cross.width() / 2, cross.height() / 2), cross);
            }
        } else if (checked) {
            const int iconSize = std::max(item->maxIconWidth, 20);
            QStyleOptionMenuItem panel = *item;
            panel.state |= State_Sunken;
            panel.rect = visualRect(item->direction, rect,
                                    QRect(x1 + 1, y1 + (h - iconSize) / 2 + 1, iconSize, iconSize));
            drawButtonPanel(&panel, painter, false, widget);
        }
    }
    // The check column is at least 20 pixels wide, and the icon is centred in it.
    const int checkcol = std::max(item->maxIconWidth, 20);
    const QRect vCheckRect = visualRect(item->direction, rect, QRect(x1, y1, checkcol, h));
    if (!item->icon.isNull()) {
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const int size = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QPixmap pixmap = item->icon.pixmap(QSize(size, size), mode, checked ? QIcon::On : QIcon::Off);
        QRect target(QPoint(), pixmap.size() / pixmap.devicePixelRatio());
        target.moveCenter(vCheckRect.center());
        // A checked icon is moved one pixel down and right so that it looks pressed into its
        // panel.
        if (item->checkType != QStyleOptionMenuItem::NotCheckable && checked)
            target.translate(1, 1);
        painter->setPen(c.text);
        painter->drawPixmap(target.topLeft(), pixmap);
    }
    const QColor textColour = selected ? item->palette.color(QPalette::HighlightedText) : c.text;
    // Disabled text uses the same colour as normal text. The light copy drawn one pixel down and
    // right is what makes disabled text look disabled.
    const QColor discol = c.text;
    const int xm = checkcol + 5;
    // The text starts 5 pixels past the check column and leaves 14 pixels plus the reserved
    // shortcut width at the end.
    const QRect textRect = visualRect(
        item->direction, rect, QRect(x1 + xm, y1 + 2, w - xm - 14 - item->reservedShortcutWidth, h - 4));
    if (!item->text.isEmpty()) {
        painter->save();
        QString text = item->text;
        // Text after the first tab character is the shortcut. It is drawn from the label rect's
        // top-right corner to the item's bottom-right corner, and the label is then cut to the
        // part before the tab.
        const int t = text.indexOf(QLatin1Char('\t'));
        int flags =
            Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine | Qt::AlignLeft;
        if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
            flags |= Qt::TextHideMnemonic;
        QFont font = item->font;
        // The default item is drawn in bold.
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setBold(true);
        painter->setFont(font);
        const QColor light = item->palette.color(QPalette::Light);
        if (t >= 0) {
            const QRect shortcutRect =
                visualRect(item->direction, rect, QRect(textRect.topRight(), rect.bottomRight()));
            const QString shortcut = text.mid(t + 1);
            // The embossed look is used only for items that are disabled and not selected. A
            // selected disabled item draws plain disabled text.
            if (!enabled && !selected) {
                painter->setPen(light);
                painter->drawText(shortcutRect.adjusted(1, 1, 1, 1), flags, shortcut);
                painter->setPen(discol);
            } else {
                painter->setPen(enabled ? textColour : discol);
            }
            painter->drawText(shortcutRect, flags, shortcut);
            text = text.left(t);
        }
        if (!enabled && !selected) {
            painter->setPen(light);
            painter->drawText(textRect.adjusted(1, 1, 1, 1), flags, text);
            painter->setPen(discol);
        } else {
            painter->setPen(enabled ? textColour : discol);
        }
        painter->drawText(textRect, flags, text);
        painter->restore();
    }
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // The arrow is a square half the height minus 4 pixels, 8 pixels in from the end edge. A
        // 24-pixel item gets a 10-pixel arrow. Its direction follows the application's layout
        // rather than the item's own direction.
        const int dim = (h - 4) / 2;
        const PrimitiveElement arrow =
            QApplication::isRightToLeft() ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight;
        QStyleOptionMenuItem arrowOption = *item;
        arrowOption.rect =
            visualRect(item->direction, rect, QRect(x1 + w - 8 - dim, y1 + h / 2 - dim / 2, dim, dim));
        // The arrow's state is reduced to enabled or none so it is not drawn as selected. On a
        // selected item, the highlighted text colour is passed in as the button text colour
        // instead.
        arrowOption.state = enabled ? State_Enabled : State_None;
        if (selected)
            arrowOption.palette.setColor(QPalette::ButtonText,
                                         item->palette.color(QPalette::HighlightedText));
        proxy()->drawPrimitive(arrow, &arrowOption, painter, widget);
    }
    painter->restore();
}

void ZORQCineStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    // The colours and rect parts are computed before dispatch, so they are also computed for
    // elements that fall through to the base style.
    const Colors c(option, widget);
    const QRect& rect = option->rect;
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    const int w = rect.width(), h = rect.height();
    switch (element) {
    // Only the four rounded shapes are drawn here, and the triangular shapes go to the base style.
    // An option that is not a tab option draws nothing.
    case CE_TabBarTabShape:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
            if (tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::RoundedSouth ||
                tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast)
                drawTabShape(option, painter, widget);
            else
                QProxyStyle::drawControl(element, option, painter, widget);
        }
        return;
    case CE_ProgressBar:
        // The common style's composition, but asking this style where the parts go: under a proxy the base
        // would only ask itself.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // One copy of the option is reused, and only its rect changes for each part.
            QStyleOptionProgressBar part = *bar;
            part.rect = proxy()->subElementRect(SE_ProgressBarGroove, bar, widget);
            proxy()->drawControl(CE_ProgressBarGroove, &part, painter, widget);
            part.rect = proxy()->subElementRect(SE_ProgressBarContents, bar, widget);
            proxy()->drawControl(CE_ProgressBarContents, &part, painter, widget);
            if (bar->textVisible) {
                part.rect = proxy()->subElementRect(SE_ProgressBarLabel, bar, widget);
                proxy()->drawControl(CE_ProgressBarLabel, &part, painter, widget);
            }
        }
        return;
    case CE_RadioButton:
        // As the common style composes it, but with this style's indicator rectangle, which is a pixel
        // larger than the base's so that the 13-pixel images fit.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton part = *button;
            part.rect = proxy()->subElementRect(SE_RadioButtonIndicator, button, widget);
            proxy()->drawPrimitive(PE_IndicatorRadioButton, &part, painter, widget);
            part.rect = proxy()->subElementRect(SE_RadioButtonContents, button, widget);
            proxy()->drawControl(CE_RadioButtonLabel, &part, painter, widget);
            if (button->state & State_HasFocus) {
                QStyleOptionFocusRect focus;
                // Only the QStyleOption part is copied, which is all a focus rect option holds
                // besides its colours.
                focus.QStyleOption::operator=(*button);
                focus.rect = proxy()->subElementRect(SE_RadioButtonFocusRect, button, widget);
                proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            }
        }
        return;
    // Draws a frame with cut corners, a darker inner line along the top and start edges, a
    // base-coloured fill, and a base-coloured inner line at the right.
    case CE_ProgressBarGroove: {
        if (!qstyleoption_cast<const QStyleOptionProgressBar*>(option))
            return;
        // Only the pen is restored afterwards. The fill below does not use the brush.
        const QPen saved = painter->pen();
        drawCutCornerFrame(painter, x1, y1, x2, y2, c.outline, c.corner);
        painter->setPen(c.midGrey.darker(105));
        line(painter, x1 + 2, y1 + 1, x2 - 2, y1 + 1);
        line(painter, x1 + 1, y1 + 2, x1 + 1, y2 - 2);
        painter->fillRect(QRect(QPoint(x1 + 2, y1 + 2), QPoint(x2 - 2, y2 - 1)), c.base);
        painter->setPen(c.base);
        line(painter, x2 - 1, y1 + 2, x2 - 1, y2 - 2);
        painter->setPen(saved);
        return;
    }
    case CE_ProgressBarContents:
        drawProgressBarContents(option, painter, widget);
        return;
    case CE_ProgressBarLabel:
        drawProgressBarLabel(option, painter);
        return;
    case CE_MenuItem:
        drawMenuItem(option, painter, widget);
        return;
    // A selected, enabled item gets a raised panel, or a sunken one while it is pressed or on,
    // drawn through a cache keyed on the option and size. The panel is painted in local
    // coordinates from 0 to w-1. Other items get a plain window fill.
    case CE_MenuBarItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if ((option->state & State_Selected) && (option->state & State_Enabled)) {
            const bool down = option->state & (State_Sunken | State_On);
            drawCached(painter, pixmapCacheKey(QStringLiteral("menubaritem"), option, rect.size()),
                       rect.size(), rect.topLeft(), [&](QPainter* p) {
                           const QRect r(QPoint(0, 0), QPoint(w - 1, h - 1));
                           if (down)
                               drawGradientRect(p, r.adjusted(1, 1, -1, -1), c.button.darker(114),
                                                c.button.darker(106));
                           else
                               drawGradientRect(p, r.adjusted(1, 1, -1, -1), c.window.lighter(105),
                                                c.window.darker(102));
                           drawOutlineWithSoftCorners(p, r, c.outline, c.corner);
                           p->setPen(down ? c.button.darker(118) : c.midGrey);
                           line(p, 1, 1, w - 2, 1);
                           line(p, 1, 2, 1, h - 3);
                           p->setPen(down ? c.button.darker(114) : c.gradientBottom.darker(102));
                           line(p, 1, h - 2, w - 2, h - 2);
                           line(p, w - 2, 1, w - 2, h - 3);
                       });
        } else {
            painter->fillRect(rect, option->palette.window());
        }
        // The common style's label: the icon, or else the text.
        if (item) {
            int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
            if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
                flags |= Qt::TextHideMnemonic;
            if (!item->icon.isNull()) {
                const int size = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
                const QPixmap pixmap = item->icon.pixmap(
                    QSize(size, size), (item->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
                proxy()->drawItemPixmap(painter, rect, flags, pixmap);
            } else {
                proxy()->drawItemText(painter, rect, flags, item->palette, item->state & State_Enabled,
                                      item->text, QPalette::ButtonText);
            }
        }
        return;
    }
    case CE_HeaderSection: {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (!header)
            return;
        // Position and orientation are appended to the generic key, so header sections that differ
        // only in these get separate cache entries.
        const QString key = pixmapCacheKey(QStringLiteral("headersection"), option, rect.size()) +
                            QLatin1Char('-') + QString::number(int(header->position)) + QLatin1Char('-') +
                            QString::number(int(header->orientation));
        const bool sunken = (option->state & State_Enabled) && (option->state & State_Sunken);
        drawCached(painter, key, rect.size(), rect.topLeft(), [&](QPainter* p) {
            const QRect r(0, 0, w, h);
            if (sunken)
                drawGradientRect(p, r, c.window.darker(114), c.window.darker(106));
            else
                drawGradientRect(p, r, c.midGrey, c.gradientBottom);
            drawOutlineWithSoftCorners(p, r, c.outline, c.corner);
            p->setPen(sunken ? c.window.darker(118) : c.midGrey);
            line(p, 2, 1, w - 3, 1);
            line(p, 1, 2, 1, h - 3);
            p->setPen(sunken ? c.window.darker(110) : c.gradientBottom.darker(105));
            line(p, 2, h - 2, w - 3, h - 2);
            line(p, w - 2, h - 3, w - 2, 2);
        });
        return;
    }
    // Draws only the tab's slanted top outline. From the right, a flat run of w/10 leads into a
    // diagonal that rises h-2 pixels, then a line runs across to the start. For w = 200 and h =
    // 24, the flat run is 20 pixels and the diagonal spans x from 179 to 158. A base-coloured copy
    // one pixel lower gives the highlight.
    case CE_ToolBoxTab: {
        if (!qstyleoption_cast<const QStyleOptionToolBox*>(option))
            return;
        painter->save();
        const int e = w / 10, dd = h - 2;
        painter->setPen(c.outline);
        line(painter, x2, y2 - 2, x2 - e, y2 - 2);
        line(painter, x2 - e - 1, y2 - 2, x2 - dd - e, y1);
        line(painter, x2 - dd - e - 1, y1, x1, y1);
        painter->setPen(c.base);
        line(painter, x2, y2 - 1, x2 - e, y2 - 1);
        line(painter, x2 - e - 1, y2 - 1, x2 - dd - e, y1 + 1);
        line(painter, x2 - dd - e - 1, y1 + 1, x1, y1 + 1);
        painter->restore();
        return;
    }
    // A hovered, enabled splitter is filled with the base colour. The dots cover the middle third
    // of the handle's length in a strip three pixels wide.
    case CE_Splitter: {
        if ((option->state & State_Enabled) && (option->state & State_MouseOver))
            painter->fillRect(rect, option->palette.base());
        const QPoint centre = rect.center();
        if (option->state & State_Horizontal) {
            const int h3 = h / 3;
            drawHandleDots(painter, option, widget, QRect(x1 + w / 2 - 1, centre.y() - h3 / 2, 3, h3),
                           Qt::Horizontal);
        } else {
            const int w3 = w / 3;
            drawHandleDots(painter, option, widget, QRect(centre.x() - w3 / 2, y1 + h / 2 - 1, w3, 3),
                           Qt::Vertical);
        }
        return;
    }
    // Draws the edge lines of a tool bar according to its area and the position of its line within
    // that area. The edge helpers draw along the rect's full edges, while segment draws an inner
    // line one pixel in from an edge. Areas outside the four cases draw nothing.
    case CE_ToolBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionToolBar*>(option);
        if (!bar)
            return;
        const QPen saved = painter->pen();
        const QColor light = c.window.lighter(104);
        const QColor mid = c.corner;
        const auto pos = bar->positionOfLine;
        using P = QStyleOptionToolBar;
        const auto top = [&](const QColor& col) {
            painter->setPen(col);
            painter->drawLine(rect.topLeft(), rect.topRight());
        };
        const auto bottom = [&](const QColor& col) {
            painter->setPen(col);
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        };
        const auto left = [&](const QColor& col) {
            painter->setPen(col);
            painter->drawLine(rect.topLeft(), rect.bottomLeft());
        };
        const auto right = [&](const QColor& col) {
            painter->setPen(col);
            painter->drawLine(rect.topRight(), rect.bottomRight());
        };
        const auto segment = [&](const QColor& col, int ax, int ay, int bx, int by) {
            painter->setPen(col);
            line(painter, ax, ay, bx, by);
        };
        switch (bar->toolBarArea) {
        case Qt::TopToolBarArea:
            // In the top area, the last or only line gets a light bottom edge with a mid line just
            // above it. Other lines get a mid bottom edge, and every line gets a light top edge.
            if (pos == P::End || pos == P::OnlyOne) {
                bottom(light);
                segment(mid, x1, y2 - 1, x2, y2 - 1);
            } else {
                bottom(mid);
            }
            top(light);
            break;
        case Qt::BottomToolBarArea:
            // In the bottom area, the end line gets a mid top edge with a light line below it.
            // Other lines get a light top edge.
            if (pos == P::End || pos == P::Middle)
                bottom(mid);
            if (pos == P::Beginning || pos == P::OnlyOne) {
                segment(mid, x1, y2 - 1, x2, y2 - 1);
                bottom(light);
            }
            if (pos == P::End) {
                top(mid);
                segment(light, x1, y1 + 1, x2, y1 + 1);
            } else {
                top(light);
            }
            break;
        case Qt::LeftToolBarArea:
            // In the left area, lines after the first get a light start edge. The end line gets a
            // light right edge with a mid line just inside it, and other lines get a mid right
            // edge.
            if (pos == P::Middle || pos == P::End)
                left(light);
            if (pos == P::End) {
                segment(mid, x2 - 1, y1, x2 - 1, y2);
                right(light);
            } else {
                right(mid);
            }
            break;
        case Qt::RightToolBarArea:
            // In the right area, lines after the first get a mid right edge. The end or only line
            // gets a mid left edge with a light line just inside it, and other lines get a light
            // left edge.
            if (pos == P::Middle || pos == P::End)
                right(mid);
            if (pos == P::End || pos == P::OnlyOne) {
                left(mid);
                segment(light, x1 + 1, y1, x1 + 1, y2);
            } else {
                left(light);
            }
            break;
        default:
            break;
        }
        painter->setPen(saved);
        return;
    }
    default:
        break;
    }
    // Elements without a case above, and those whose case breaks out, are drawn by the base style.
    QProxyStyle::drawControl(element, option, painter, widget);
}
