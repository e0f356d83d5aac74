#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <limits>

class QAbstractButton;

namespace Hux::Tools {

// A series of clicks on one button is one action. A click counts only when the button showed the same
// state at its press, that state has stood for the desktop's double-click interval, and the press came
// at least that long after the one before it: a third click of a series comes long after a change, but
// never long after the click before it. A button that never changes what it does needs no more than
// takesClick().
class ZORSingleActionButtonGuard : public QObject {
public:
    explicit ZORSingleActionButtonGuard(QAbstractButton* button);

    // The button now does the other thing.
    void changed();
    // A change that nothing could click through (a refused start behind a modal box) holds up no click,
    // and neither does the click that led to it: the box stood between them.
    void settle();

    bool takesClick() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr qint64 s_longAgo = std::numeric_limits<qint64>::max();
    quint64 m_state = 0;
    quint64 m_pressedIn = 0;
    QElapsedTimer m_changed;
    QElapsedTimer m_lastPress;
    qint64 m_sincePreviousPress = s_longAgo;
};

} // namespace Hux::Tools
