#pragma once

#include <QTime>
#include <QWidget>

namespace Hux::Tools {

// A clock face with hour and minute hands; the seconds only advance the minute hand.
class ZORAnalogClock : public QWidget {
    Q_OBJECT
public:
    explicit ZORAnalogClock(QWidget* parent = nullptr);
    ~ZORAnalogClock() override;

    QTime time() const { return m_time; }

public slots:
    void updateTime(QTime time);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTime m_time;
};

} // namespace Hux::Tools
