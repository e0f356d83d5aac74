#include "gui/ZORAnalogClock.h"

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <algorithm>

namespace Hux::Tools {

namespace {

// Points relative to the centre of a 200 by 200 face, y growing downward.
const QPoint s_hourHand[3] = {QPoint(7, 8), QPoint(-7, 8), QPoint(0, -55)};
const QPoint s_minuteHand[3] = {QPoint(7, 8), QPoint(-7, 8), QPoint(0, -70)};
const QColor s_hourColor(90, 90, 90);
const QColor s_minuteColor(120, 120, 120);

} // namespace

ZORAnalogClock::ZORAnalogClock(QWidget* parent) : QWidget(parent) {}

ZORAnalogClock::~ZORAnalogClock() = default;

void ZORAnalogClock::updateTime(const QTime& time) {
    m_time = QTime(time.hour(), time.minute(), time.second(), 0);
    update();
}

void ZORAnalogClock::paintEvent(QPaintEvent*) {
    // An invalid time reports -1 for its fields; it is drawn as twelve o'clock.
    const int hour = m_time.isValid() ? m_time.hour() : 0;
    const int minute = m_time.isValid() ? m_time.minute() : 0;
    const int second = m_time.isValid() ? m_time.second() : 0;
    const int side = std::min(width(), height());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2, height() / 2);
    painter.scale(side / 200.0, side / 200.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(s_hourColor);
    painter.save();
    painter.rotate(30.0 * (hour + minute / 60.0));
    painter.drawConvexPolygon(s_hourHand, 3);
    painter.restore();

    painter.setPen(s_hourColor);
    for (int i = 0; i < 12; ++i) {
        painter.drawLine(88, 0, 96, 0);
        painter.rotate(30.0);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(s_minuteColor);
    painter.save();
    painter.rotate(6.0 * (minute + second / 60.0));
    painter.drawConvexPolygon(s_minuteHand, 3);
    painter.restore();

    painter.setPen(s_minuteColor);
    for (int j = 0; j < 60; ++j) {
        if (j % 5 != 0)
            painter.drawLine(92, 0, 96, 0);
        painter.rotate(6.0);
    }
}

} // namespace Hux::Tools
