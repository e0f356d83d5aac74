#include "gui/KDMVozururarLockWait.h"

#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"
#include "gui/ZORWindowSystem.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificateSetLock.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Hux::KDMVozururar {

using Hux::Tools::LockHolder;
using Hux::Tools::LockOutcome;
using Hux::Tools::LockWait;
using Hux::Tools::ZORLockTaker;
using Hux::Tools::ZORWindowSystem;

QString KDMVozururarLockWait::title() {
    return QStringLiteral("Waiting for a lock - %1").arg(ZAzuvUdi::s_strApplicationTitle);
}

namespace {

QString quoted(const std::string& text) {
    return QString::fromStdString(Hux::ZORString::quotedName(text));
}

// The box of a wait: its text and Cancel. Cancel is never the default button, so a Return meant for
// another window ends nothing; Escape and the window's close button cancel.
class WaitBox : public QDialog {
public:
    explicit WaitBox(QWidget* parent) : QDialog(parent), m_text(new QLabel(this)) {
        setWindowTitle(KDMVozururarLockWait::title());
        // Not modal: Qt hands a modal window the keyboard as it shows. The wait keeps its own window
        // from taking input instead (see wait).
        // Closing the box is Cancel; the box is never the window whose closing ends the program.
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_ShowWithoutActivating);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_text);
        layout->addWidget(buttons);
        // As high as the wrapped text needs at this width, whatever the holder's text.
        m_text->setFixedWidth(460);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void setText(const QString& text) {
        if (m_text->text() != text)
            m_text->setText(text);
    }

    // Shown without the keyboard, clear of the program's other windows (another start's password
    // dialog, or this start's main window).
    void showOutOfTheWay() {
        adjustSize();
        winId();
        keepClear();
        show();
    }

    // Moved clear of the program's other windows where it covers one: they may show, move or grow
    // after the box, as another start's password dialog does on a loaded machine.
    void keepClear() {
        QWindow* window = windowHandle();
        const QScreen* screen = window ? window->screen() : nullptr;
        if (!screen)
            return;
        const ZORWindowSystem::ProgramWindows others = ZORWindowSystem::programWindows(window);
        const QRect frame = isVisible() ? frameGeometry() : QRect();
        if (isVisible() && std::none_of(others.frames.begin(), others.frames.end(),
                                        [&](const QRect& other) { return other.intersects(frame); }))
            return;
        // Before it shows, its frame is not known: a window manager frames it as it framed the others.
        const QSize size = isVisible() ? frame.size() : this->size().grownBy(others.frameMargins);
        if (const std::optional<QPoint> at =
                ZORWindowSystem::placeClearOf(size, screen->availableGeometry(), others.frames))
            window->setFramePosition(*at);
    }

private:
    QLabel* m_text;
};

// The waits in progress, innermost last, and whether a stop signal has ended them; main thread only.
struct Waiting {
    QEventLoop* loop;
    QDialog* box;
};
std::vector<Waiting> s_waiting;
bool s_waitsEnded = false;
// The main window, which keeps Stop and its close under a wait, and whether it is closing.
QPointer<QWidget> s_mainWindow;
KDMVozururarLockWait::Guard s_mainWindowGuard;
bool s_closing = false;
// What is to show once the open wait has ended (afterWait), in the order it came.
struct Held {
    QPointer<QObject> context;
    std::function<void()> show;
};
std::vector<Held> s_held;

void showHeld() {
    // Each is asked again: one shown may have opened a wait of its own, which holds the rest.
    for (Held& held : std::exchange(s_held, {}))
        KDMVozururarLockWait::afterWait(held.context, std::move(held.show));
}

// Nothing of the program can be started or changed while a wait is open: every other window of it is
// disabled, and the main window disables all but Stop and its close. Undone as the wait ends.
class ProgramDisabled {
public:
    ProgramDisabled(QWidget* asking, const QWidget* box) {
        std::vector<QWidget*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                windows.push_back(widget);
        // The window that asked, also before it shows (a start's).
        if (asking)
            windows.push_back(asking->window());
        for (QWidget* window : windows) {
            if (window == box || !window->isEnabled())
                continue;
            if (window == s_mainWindow && s_mainWindowGuard) {
                m_guarded = true;
                continue;
            }
            window->setEnabled(false);
            m_disabled.emplace_back(window);
        }
        if (m_guarded)
            s_mainWindowGuard(true);
    }
    ~ProgramDisabled() {
        for (const QPointer<QWidget>& window : m_disabled)
            if (window)
                window->setEnabled(true);
        if (m_guarded && s_mainWindow && s_mainWindowGuard)
            s_mainWindowGuard(false);
    }
    ProgramDisabled(const ProgramDisabled&) = delete;
    ProgramDisabled& operator=(const ProgramDisabled&) = delete;

private:
    std::vector<QPointer<QWidget>> m_disabled;
    bool m_guarded = false;
};

// The taker's next pause, cut to what is left of the limit: the wait ends on time.
std::chrono::milliseconds pauseWithin(ZORLockTaker& taker, const QElapsedTimer& waited,
                                      std::chrono::milliseconds limit) {
    const std::chrono::milliseconds pause = taker.nextPause();
    if (limit.count() < 0)
        return pause;
    return std::clamp(limit - std::chrono::milliseconds(waited.elapsed()), std::chrono::milliseconds(1),
                      pause);
}

// The window whose action waits: the active one, else the program's main window, which a write may come
// from while another program has the keyboard (closing, a timer), and which an import still asks from
// once its folder dialog has closed and no window of the program is active.
QWidget* askingWindow() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits("QMainWindow"))
            return widget;
    return nullptr;
}

// ` ("prog")` after a process id, when the lock file names the program.
QString programOf(const LockHolder& holder) {
    return holder.program.empty() ? QString() : QStringLiteral(" (") + quoted(holder.program) + ")";
}

} // namespace

LockOutcome KDMVozururarLockWait::wait(ZORLockTaker& taker, const Describe& describe, QWidget* parent,
                                       int showAfterMs, std::chrono::milliseconds limit) {
    if (s_waitsEnded || s_closing)
        return {LockWait::Canceled, {}};
    // One wait at a time for the whole program: a write or change that comes during a wait (from a
    // timer, another window) gives up at once rather than open a second box and hold the first one
    // past its limit.
    if (!s_waiting.empty())
        return {LockWait::Canceled, {}};
    WaitBox box(parent);
    const auto update = [&] {
        // The .rmlock beside the lock, when that is what keeps the wait.
        box.setText(describe(taker) + QStringLiteral("\n\nLock file: ") + quoted(taker.holderPath()));
    };

    const ProgramDisabled disabled(parent, &box);
    // A window may be enabled under a disabled parent, and the box must take Cancel.
    box.setEnabled(true);
    LockOutcome outcome{LockWait::Canceled, {}};
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, &loop, [&] {
        if (std::optional<LockOutcome> decided = taker.attempt()) {
            outcome = std::move(*decided);
            loop.quit();
            return;
        }
        if (limit.count() >= 0 && waited.elapsed() >= limit.count()) {
            outcome = {LockWait::TimedOut, taker.holderText()};
            loop.quit();
            return;
        }
        // Whatever keeps the lock, a wait of more than a second says so.
        if (box.isVisible()) {
            update();
            box.keepClear();
        } else if (waited.elapsed() >= showAfterMs) {
            update();
            box.showOutOfTheWay();
        }
        next.start(pauseWithin(taker, waited, limit));
    });
    QObject::connect(&box, &QDialog::finished, &loop, [&] {
        outcome = {LockWait::Canceled, {}};
        loop.quit();
    });
    next.start(pauseWithin(taker, waited, limit));
    s_waiting.push_back({&loop, &box});
    loop.exec();
    s_waiting.pop_back();
    next.stop();
    QObject::disconnect(&box, nullptr, &loop, nullptr);
    box.hide();
    // Once the caller is through with the lock, not from inside its write.
    if (!s_held.empty())
        QMetaObject::invokeMethod(qApp, showHeld, Qt::QueuedConnection);
    return outcome;
}

bool KDMVozururarLockWait::waiting() {
    return !s_waiting.empty();
}

void KDMVozururarLockWait::afterWait(QObject* context, std::function<void()> show) {
    if (!context || closing())
        return;
    if (waiting())
        s_held.push_back({context, std::move(show)});
    else
        show();
}

namespace {

void endOpenWaits() {
    // Hidden here rather than once the wait returns: no box outlasts the window that closes next.
    for (const Waiting& waiting : s_waiting) {
        waiting.box->hide();
        waiting.loop->quit();
    }
}

} // namespace

void KDMVozururarLockWait::cancelOpenWait() {
    endOpenWaits();
}

void KDMVozururarLockWait::endAllWaits() {
    s_waitsEnded = true;
    s_held.clear();
    endOpenWaits();
}

void KDMVozururarLockWait::setMainWindow(QWidget* window, Guard guard) {
    s_mainWindow = window;
    s_mainWindowGuard = std::move(guard);
    // A window that goes leaves the close's last writes as they are; a new one may wait again.
    if (window)
        s_closing = false;
}

bool KDMVozururarLockWait::closing() {
    return s_closing || s_waitsEnded;
}

void KDMVozururarLockWait::endWaitsForClose() {
    s_closing = true;
    // Nothing held for the window shows once it has gone.
    s_held.clear();
    endOpenWaits();
}

namespace {

// What a box says about the holder of the lock of `subject`: `thisProgram` when it is another start of
// this program, else the process the lock file names; `ending` says how the wait ends once a live holder
// lets go.
QString describeHolder(const LockHolder& holder, const QString& subject, const QString& thisProgram,
                       const QString& ending) {
    if (holder.isThisProgram())
        return thisProgram;
    switch (holder.kind) {
    case LockHolder::Kind::ThisComputer:
        // Kept only until its file can be removed, which another program's lock on the folder delays.
        if (holder.gone)
            return QStringLiteral("The lock file of %1 names process %2%3 of this computer, which has ended. "
                                  "The wait ends within seconds.")
                .arg(subject)
                .arg(holder.pid)
                .arg(programOf(holder));
        if (holder.pid > 0)
            return QStringLiteral("Process %1%2 of this computer holds the lock of %3.")
                       .arg(holder.pid)
                       .arg(programOf(holder), subject) +
                   ending;
        break;
    case LockHolder::Kind::Unknown:
    case LockHolder::Kind::OtherComputer:
        return QStringLiteral(
                   "The lock file of %1 %2. Unless a process of this computer comes to hold it, the "
                   "wait ends within seconds.")
            .arg(subject, QString::fromStdString(holder.what));
    case LockHolder::Kind::None:
        break;
    }
    return QStringLiteral("A process of this computer holds the lock of %1.").arg(subject) + ending;
}

} // namespace

QString KDMVozururarLockWait::certificateSetHolder(const ZORLockTaker& taker) {
    return describeHolder(taker.holder(), QStringLiteral("the tool's own certificate set"),
                          QStringLiteral("Another start or window of %1 is making or changing the tool's own "
                                         "certificate set and holds its lock; its user may be choosing a "
                                         "password. The wait ends as soon as that is done.")
                              .arg(ZAzuvUdi::s_strApplicationTitle),
                          QStringLiteral(" The wait ends as soon as it lets go of it."));
}

QString KDMVozururarLockWait::settingsHolder(const ZORLockTaker& taker, std::chrono::milliseconds limit) {
    const qint64 seconds = (limit.count() + 999) / 1000;
    const QString ending =
        QStringLiteral(" The wait ends as soon as it lets go of it, at the latest in %1; the settings are "
                       "then left as they were.")
            .arg(seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds));
    return describeHolder(
        taker.holder(), QStringLiteral("the settings"),
        QStringLiteral("Another start or window of %1 is writing the settings and holds their lock.")
                .arg(ZAzuvUdi::s_strApplicationTitle) +
            ending,
        ending);
}

void KDMVozururarLockWait::installForCertificateSet() {
    ZAzuvUdi::DCSCertificateSetLock::setWaiter([](ZORLockTaker& taker) {
        // Widgets live in the main thread only; the engine's thread waits asleep.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return ZAzuvUdi::DCSCertificateSetLock::waitAsleep(taker);
        return wait(taker, certificateSetHolder, askingWindow());
    });
}

void KDMVozururarLockWait::installForSettings() {
    Hux::Tools::ZORSettingsFile::setWaiter([](ZORLockTaker& taker, std::chrono::milliseconds limit) {
        // Widgets live in the main thread only; another thread waits asleep.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return Hux::Tools::ZORSettingsFile::waitAsleep(taker, limit);
        QElapsedTimer waited;
        waited.start();
        // The box counts down what is left of the wait.
        const auto describe = [limit, waited](const ZORLockTaker& holder) {
            return settingsHolder(holder, std::max(limit - std::chrono::milliseconds(waited.elapsed()),
                                                   std::chrono::milliseconds(0)));
        };
        return wait(taker, describe, askingWindow(), s_showAfterMs, limit);
    });
}

} // namespace Hux::KDMVozururar
