#pragma once

#include <QTime>
#include <QWidget>

namespace Hux::Tools {

// A clock face with an hour and a minute hand; the seconds only move the minute hand. Until it is
// given a time both hands point at twelve.
class ZORAnalogClock : public QWidget {
    Q_OBJECT
public:
    explicit ZORAnalogClock(QWidget* parent = nullptr);
    ~ZORAnalogClock() override;

    QTime time() const { return m_time; }

public slots:
    void updateTime(const QTime& time);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTime m_time;
};

} // namespace Hux::Tools
