/*
 * Implements the style's palette, widget polishing, text dimming, pixel metrics and the busy-bar
 * animation; the complex controls are drawn in another source file. The constructor wraps a
 * Windows style from QStyleFactory and creates the private part d, which the destructor deletes.
 * polish(QWidget*) installs this style as an event filter on each progress bar. eventFilter then
 * keeps d->animatedBars as the list of bars now shown, starting a 40 ms timer when the first one
 * appears and killing it when the last one goes. timerEvent advances d->animateStep and repaints
 * the bars whose minimum and maximum are both 0.
 */
#include "style/ZORQCineStyle.h"
#include "style/ZORQCineStyleDrawing.h"

#include "style/ZORQCineStylePrivate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitterHandle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolBox>

// If QStyleFactory finds no style by that name it returns null, and QProxyStyle then falls back to
// the application's default style as its base.
ZORQCineStyle::ZORQCineStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))), d(new ZORQCineStylePrivate(this)) {}

ZORQCineStyle::~ZORQCineStyle() {
    delete d;
}

QPalette ZORQCineStyle::standardPalette() const {
    // One colour for each colour group, given as a QRgb. QColor(QRgb) ignores the alpha byte, so
    // these six-digit values come out opaque.
    struct Role {
        QPalette::ColorRole role;
        QRgb active, inactive, disabled;
    };
    // Roles in the order that lets the derived ones read the values just set. A disabled field has the
    // window's background and the labels' dimmed text: as bright as an enabled one, it would look like a
    // field that takes input.
    static const Role roles[] = {
        {QPalette::WindowText, 0xC7C7C7, 0xC7C7C7, 0x606060},
        {QPalette::Button, 0x404040, 0x404040, 0x404040},
        {QPalette::Light, 0xFFFFFF, 0xFFFFFF, 0x272727},
        {QPalette::Midlight, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {QPalette::Dark, 0x272727, 0x272727, 0x272727},
        {QPalette::Mid, 0x808080, 0x808080, 0x808080},
        {QPalette::Text, 0xC7C7C7, 0xA7A7A7, 0x606060},
        {QPalette::BrightText, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {QPalette::ButtonText, 0xC7C7C7, 0xC7C7C7, 0xC7C7C7},
        {QPalette::Base, 0x313131, 0x313131, 0x404040},
    };
    // These roles are set after AlternateBase has been derived from Base. Link and LinkVisited are
    // filled in after them and copy Text.
    static const Role laterRoles[] = {
        {QPalette::Window, 0x404040, 0x404040, 0x404040},
        {QPalette::Shadow, 0x000000, 0x000000, 0x000000},
        {QPalette::Highlight, 0x8AB307, 0x8AB307, 0x41462E},
        {QPalette::HighlightedText, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    };
    QPalette palette;
    // Every group is built in full from the same tables; pick selects the column that matches the
    // group being filled.
    for (const QPalette::ColorGroup group : {QPalette::Disabled, QPalette::Active, QPalette::Inactive}) {
        const auto pick = [group](const Role& r) {
            return QColor(group == QPalette::Active     ? r.active
                          : group == QPalette::Inactive ? r.inactive
                                                        : r.disabled);
        };
        for (const Role& r : roles)
            palette.setBrush(group, r.role, pick(r));
        // darker(110) divides the HSV value by 1.1. For the active Base 0x313131 the value 49
        // becomes about 44, so alternate rows are a shade darker than ordinary rows.
        palette.setBrush(group, QPalette::AlternateBase, palette.color(group, QPalette::Base).darker(110));
        for (const Role& r : laterRoles)
            palette.setBrush(group, r.role, pick(r));
        // Links take the Text colour of their own group, so an inactive or disabled link dims
        // exactly as the text around it does.
        palette.setBrush(group, QPalette::Link, palette.color(group, QPalette::Text));
        palette.setBrush(group, QPalette::LinkVisited, palette.color(group, QPalette::Text));
    }
    return palette;
}

// Whatever palette Qt passes in, AlternateBase is recomputed for all groups from the Base of that
// palette's current group. A palette the application sets later therefore also gets rows that are
// slightly darker than its Base.
void ZORQCineStyle::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
    palette.setBrush(QPalette::All, QPalette::AlternateBase, palette.color(QPalette::Base).darker(110));
}

void ZORQCineStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
}

void ZORQCineStyle::unpolish(QApplication* application) {
    QProxyStyle::unpolish(application);
}

// Without WA_Hover these widgets get no State_MouseOver and no repaint on enter and leave, so no
// hover look is drawn. Some classes are matched by class name through inherits().
static bool takesHover(QWidget* widget) {
    return qobject_cast<QPushButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QCheckBox*>(widget) ||
           qobject_cast<QGroupBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
           qobject_cast<QSplitterHandle*>(widget) || qobject_cast<QTabBar*>(widget) ||
           widget->inherits("QWorkspaceTitleBar") || widget->inherits("QDockSeparator") ||
           widget->inherits("QDockWidgetSeparator") || widget->inherits("Q3DockWindowResizeHandle");
}

static bool onToolBar(QWidget* widget) {
    return qobject_cast<QToolBar*>(widget->parentWidget());
}

// Menu bars, tool bars and widgets whose direct parent is a tool bar get the Window role as
// background. Progress bars get the event filter that drives the busy animation.
void ZORQCineStyle::polish(QWidget* widget) {
    if (takesHover(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    if (qobject_cast<QMenuBar*>(widget) || qobject_cast<QToolBar*>(widget) || onToolBar(widget))
        widget->setBackgroundRole(QPalette::Window);
    if (qobject_cast<QProgressBar*>(widget))
        widget->installEventFilter(this);
}

// Undoes polish for the same widgets: it clears hover, resets the background role to Button and
// removes the progress-bar filter.
void ZORQCineStyle::unpolish(QWidget* widget) {
    if (takesHover(widget))
        widget->setAttribute(Qt::WA_Hover, false);
    if (qobject_cast<QMenuBar*>(widget) || qobject_cast<QToolBox*>(widget) ||
        qobject_cast<QToolBar*>(widget) || onToolBar(widget))
        widget->setBackgroundRole(QPalette::Button);
    if (qobject_cast<QProgressBar*>(widget))
        widget->removeEventFilter(this);
}

// Dimming happens only when the disabled colour equals the active one, as for ButtonText in
// standardPalette. A palette that already has its own disabled colour is drawn unchanged.
void ZORQCineStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                                 bool enabled, const QString& text, QPalette::ColorRole textRole) const {
    // The button text is as bright disabled as enabled: dimmed towards the button's face, so that a
    // disabled button does not look like one that takes a click.
    if (!enabled && textRole != QPalette::NoRole &&
        palette.color(QPalette::Disabled, textRole) == palette.color(QPalette::Active, textRole)) {
        QPalette dimmed = palette;
        dimmed.setColor(
            palette.currentColorGroup(), textRole,
            ZORQCineStyleDrawing::blendColors(palette.color(textRole), palette.color(QPalette::Button), 50));
        QProxyStyle::drawItemText(painter, rect, flags, dimmed, enabled, text, textRole);
        return;
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

int ZORQCineStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// Every value is in pixels. Metrics not listed here, and a tab without an icon, take the base
// style's value.
int ZORQCineStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 1;
    case PM_DefaultFrameWidth:
        return qobject_cast<const QMenu*>(widget) ? 1 : 2;
    case PM_MaximumDragDistance:
        // A value of -1 means no limit, so a scroll bar slider being dragged never snaps back,
        // however far the pointer leaves the bar.
        return -1;
    case PM_ScrollBarExtent:
        return 16;
    case PM_ScrollBarSliderMin:
        return 26;
    case PM_SliderThickness:
        return 15;
    case PM_SliderControlThickness:
    case PM_SliderLength:
        return 11;
    case PM_SliderTickmarkOffset:
        return 5;
    case PM_SliderSpaceAvailable:
        // The space starts at 15 and gains one pixel for each side with ticks. A slider with ticks
        // on both sides gets 17; without a slider option the answer is 16.
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            int space = 15;
            if (slider->tickPosition & QSlider::TicksBelow)
                ++space;
            if (slider->tickPosition & QSlider::TicksAbove)
                ++space;
            return space;
        }
        return 16;
    case PM_DockWidgetSeparatorExtent:
        return 6;
    case PM_DockWidgetHandleExtent:
        return 20;
    case PM_TabBarTabVSpace:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option); tab && !tab->icon.isNull())
            return 15;
        break;
    case PM_ProgressBarChunkWidth:
        return 1;
    case PM_SplitterWidth:
        return 6;
    case PM_MenuBarPanelWidth:
        return 1;
    case PM_MenuBarItemSpacing:
        return 3;
    case PM_MenuBarVMargin:
        return 2;
    case PM_MenuBarHMargin:
        return 0;
    case PM_MdiSubWindowFrameWidth:
        return 4;
    case PM_ToolBarFrameWidth:
        return 2;
    case PM_ToolBarHandleExtent:
        return 9;
    case PM_ToolBarItemSpacing:
    case PM_ToolBarItemMargin:
        return 1;
    case PM_ToolBarSeparatorExtent:
        return 2;
    case PM_ToolBarIconSize:
        return 24;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// The base class's result is returned in every case, so no event is consumed here; the filter only
// watches.
bool ZORQCineStyle::eventFilter(QObject* object, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        if (auto* bar = qobject_cast<QProgressBar*>(object)) {
            d->animatedBars.append(bar);
            // Only the first bar shown restarts the clock, so animateStep counts from 0 for the
            // animation as a whole and does not reset for each bar.
            if (d->animatedBars.size() == 1) {
                d->startTime.restart();
                if (d->timerId == 0)
                    d->timerId = startTimer(40);
            }
        }
        break;
    case QEvent::Hide:
        if (auto* bar = qobject_cast<QProgressBar*>(object)) {
            d->animatedBars.removeAll(bar);
            // The timer is killed only once no bar is left. removeAll also drops a bar that was
            // appended twice by repeated Show events.
            if (d->animatedBars.isEmpty() && d->timerId != 0) {
                killTimer(d->timerId);
                d->timerId = 0;
            }
        }
        break;
    case QEvent::Destroy:
        // The bar's own part is already gone: compare the pointer only. A bar deleted while shown gets
        // no Hide, so the last one also stops the timer.
        d->animatedBars.removeAll(static_cast<QProgressBar*>(static_cast<void*>(object)));
        if (d->animatedBars.isEmpty() && d->timerId != 0) {
            killTimer(d->timerId);
            d->timerId = 0;
        }
        break;
    default:
        break;
    }
    return QProxyStyle::eventFilter(object, event);
}

// animateStep is the number of whole 40 ms ticks since the first bar appeared; after 1000 ms it is
// 25.
void ZORQCineStyle::timerEvent(QTimerEvent* event) {
    if (event->timerId() == d->timerId) {
        d->animateStep = int(d->startTime.elapsed() / 40);
        // The loop walks a copy, so changes to d->animatedBars while it runs cannot disturb the
        // iteration.
        const QList<QProgressBar*> bars = d->animatedBars;
        for (QProgressBar* bar : bars)
            if (bar->minimum() == 0 && bar->maximum() == 0)
                bar->update();
    }
    event->ignore();
}
