#include "gui/KDMVozururarLockWait.h"

#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificateSetLock.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace Hux::KDMVozururar {

using Hux::Tools::LockOutcome;
using Hux::Tools::LockWait;
using Hux::Tools::ZORLockTaker;

LockOutcome KDMVozururarLockWait::wait(ZORLockTaker& taker, const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Information, ZAzuvUdi::s_strApplicationTitle,
                    text + QStringLiteral("\n\nLock file: \"") +
                        Hux::ZORString::printableText(QFile::decodeName(taker.lockPath().c_str())) +
                        QStringLiteral("\""),
                    QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Closing the box is Cancel; the box is never the window whose closing ends the program.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    box.setEscapeButton(QMessageBox::Cancel);

    LockOutcome outcome{LockWait::Canceled, {}};
    QEventLoop loop;
    QTimer next;
    next.setSingleShot(true);
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, &loop, [&] {
        if (const std::optional<LockOutcome> decided = taker.decided(taker.tryOnce())) {
            outcome = *decided;
            loop.quit();
            return;
        }
        next.start(taker.nextPause());
    });
    QObject::connect(&show, &QTimer::timeout, &loop, [&] {
        // A lock file whose holder cannot be known is decided within seconds and blames no one.
        if (taker.liveHolder())
            box.show();
        else
            show.start(taker.nextPause());
    });
    QObject::connect(&box, &QMessageBox::finished, &loop, [&] {
        outcome = {LockWait::Canceled, {}};
        loop.quit();
    });
    next.start(taker.nextPause());
    show.start(s_showAfterMs);
    loop.exec();
    next.stop();
    show.stop();
    QObject::disconnect(&box, nullptr, &loop, nullptr);
    box.hide();
    return outcome;
}

void KDMVozururarLockWait::installForCertificateSet() {
    ZAzuvUdi::DCSCertificateSetLock::setWaiter([](ZORLockTaker& taker) {
        // Widgets live in the main thread only; the engine's thread waits asleep.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return taker.wait(-1);
        return wait(taker,
                    QStringLiteral("Another start or window of %1 is making or changing the tool's own "
                                   "certificate set and holds its lock; its user may be choosing a password. "
                                   "The wait ends as soon as that is done.")
                        .arg(ZAzuvUdi::s_strApplicationTitle),
                    QApplication::activeWindow());
    });
}

} // namespace Hux::KDMVozururar
