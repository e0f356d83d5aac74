/*
 * Tracks presses through an event filter on the button. Each press records the state counter and
 * the time since the press before it; changed() bumps that counter and restarts the change timer,
 * and settle() forgets both timers. takesClick() combines all three checks against the desktop's
 * double-click interval.
 */
#include "foundation/ZORSingleActionButtonGuard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace Hux::Tools {

ZORSingleActionButtonGuard::ZORSingleActionButtonGuard(QAbstractButton* button) : QObject(button) {
    button->installEventFilter(this);
}

void ZORSingleActionButtonGuard::changed() {
    ++m_state;
    m_changed.start();
}

void ZORSingleActionButtonGuard::settle() {
    m_changed.invalidate();
    m_lastPress.invalidate();
}

bool ZORSingleActionButtonGuard::takesClick() const {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // With a 400 ms interval, a press 300 ms after the previous one is refused even when the state
    // has stood for seconds. The first press after construction or settle() counts as long ago.
    return m_pressedIn == m_state && m_sincePreviousPress >= interval &&
           (!m_changed.isValid() || m_changed.elapsed() >= interval);
}

bool ZORSingleActionButtonGuard::eventFilter(QObject* watched, QEvent* event) {
    // Presses on the disabled button count too: they are part of the person's series.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_pressedIn = m_state;
        m_sincePreviousPress = m_lastPress.isValid() ? m_lastPress.restart() : s_longAgo;
        if (!m_lastPress.isValid())
            m_lastPress.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Hux::Tools
