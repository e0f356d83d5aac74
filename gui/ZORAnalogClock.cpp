/*
 * Paints an hour hand, a minute hand, twelve hour ticks and forty-eight minute ticks on a 200-unit
 * face centred in the widget and scaled to its smaller side. updateTime stores the time to whole
 * seconds and schedules a repaint.
 */
#include "gui/ZORAnalogClock.h"

#include <QPainter>
#include <QPolygon>

namespace Hux::Tools {

ZORAnalogClock::ZORAnalogClock(QWidget* parent) : QWidget(parent) {}

ZORAnalogClock::~ZORAnalogClock() = default;

void ZORAnalogClock::updateTime(QTime time) {
    m_time = QTime(time.hour(), time.minute(), time.second(), 0);
    update();
}

void ZORAnalogClock::paintEvent(QPaintEvent*) {
    static const QPoint hourHand[3] = {QPoint(7, 8), QPoint(-7, 8), QPoint(0, -55)};
    static const QPoint minuteHand[3] = {QPoint(7, 8), QPoint(-7, 8), QPoint(0, -70)};
    const QColor hourColor(90, 90, 90);
    const QColor minuteColor(120, 120, 120);
    // A time not yet set shows twelve o'clock.
    const QTime time = m_time.isValid() ? m_time : QTime(0, 0, 0);

    const int side = qMin(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2, height() / 2);
    // For example, a 300 by 120 widget gives side 120 and scale 0.6, so the ticks' outer end at 96
    // units lies 57.6 pixels from the centre.
    painter.scale(side / 200.0, side / 200.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(hourColor);
    painter.save();
    // The hand turns 30 degrees per hour plus the minutes' share, so 15:30 gives 465 degrees, the
    // same as 105.
    painter.rotate(30.0 * (time.hour() + time.minute() / 60.0));
    painter.drawConvexPolygon(hourHand, 3);
    painter.restore();

    painter.setPen(hourColor);
    for (int i = 0; i < 12; ++i) {
        painter.drawLine(88, 0, 96, 0);
        painter.rotate(30.0);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(minuteColor);
    painter.save();
    painter.rotate(6.0 * (time.minute() + time.second() / 60.0));
    painter.drawConvexPolygon(minuteHand, 3);
    painter.restore();

    painter.setPen(minuteColor);
    for (int j = 0; j < 60; ++j) {
        // Every fifth position already has an hour tick.
        if (j % 5 != 0)
            painter.drawLine(92, 0, 96, 0);
        painter.rotate(6.0);
    }
}

} // namespace Hux::Tools
