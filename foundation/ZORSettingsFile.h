#pragma once

#include "foundation/ZORLockTaker.h"
#include "foundation/ZORRetVal.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace Hux::Tools {

// settings.ini as the user wrote it. The settings store is only read: it splits a text at an
// unquoted comma and, whenever it saves, writes every key again in its own spelling. So a text is
// read from the file's own line where the store cannot give it whole, and a write changes only the
// lines of the keys whose values change, after checking the file again, never through a link,
// FIFO or device. Every change is made in a temporary file that the store reads back first: it
// replaces the file only when every key reads as before, except the changed ones, which read as
// meant. A write holds the lock the store takes for its own writes (the file's name + ".lock") from
// reading the file to replacing it, so writers of this program never lose each other's changes and
// never undo another program's. A plain Qt store in another program reads the file without that lock
// when it opens it, and may later write from that reading, undoing a change made in between: as it
// may between two Qt programs.
class ZORSettingsFile {
public:
    // The text of a setting (key relative to the store's current group), or fallback when it is
    // absent. Where the store does not read the value as one plain text (a list split at unquoted
    // commas, a typed "@" value), the text is taken as the line spells it; where that spelling
    // cannot be known (quotes or escapes in such a value, a ";" comment cutting it short),
    // *refusal (when given) gets a message naming the setting and the fallback is returned.
    static QString text(QSettings& settings, const QString& key, const QString& fallback = QString(),
                        std::string* refusal = nullptr);

    // One write: a value, or removal of the key when value is empty.
    struct Change {
        QString key; // relative to the store's current group
        std::optional<QVariant> value;
        // Written only when the file, as read under the lock, does not hold the key: a default that
        // never sets back what another program or the user wrote meanwhile.
        bool onlyIfMissing = false;
    };
    // A write that finds the lock held waits for it as the run's waits do, or, after a stop, which
    // nothing may outlast by more than its second, gives up at once and leaves the file as it was.
    enum class Waiting { AsTheRunWaits, NotAtAll };
    // Writes the changes whose values differ from what the file holds, each line alone; everything
    // else stays as written. Nothing at all is touched when nothing differs. A failure names the
    // file and says why it was left as it was. The store reads the file again afterwards.
    static ZORRetVal write(QSettings& settings, const std::vector<Change>& changes,
                           Waiting waiting = Waiting::AsTheRunWaits);
    static ZORRetVal setValue(QSettings& settings, const QString& key, const QVariant& value);
    static ZORRetVal remove(QSettings& settings, const QString& key);

    // For places whose report has no room for a settings problem: a refused text or a failed write
    // is said on standard error, a write stopped by a holder of the lock once a run for that holder.
    // textOrWarn then gives an empty text; writeOrWarn says whether the file holds the changes.
    static QString textOrWarn(QSettings& settings, const QString& key);
    static bool writeOrWarn(QSettings& settings, const std::vector<Change>& changes);
    // Says a failed write on standard error as writeOrWarn does, for callers that also keep it.
    static void warn(const ZORRetVal& failure);
    static bool setValueOrWarn(QSettings& settings, const QString& key, const QVariant& value);

    // The values of a group's keys exactly as the file spells them, with what the store read from
    // them, to be put back with restore; nothing when the file cannot be read.
    struct Spelling {
        QByteArray raw;
        QVariant value;
    };
    using Spellings = std::map<QString, Spelling>;
    static std::optional<Spellings> spellings(QSettings& settings, const QString& group);
    // Puts back every key of the group as it was spelled (removing keys that were not there).
    static ZORRetVal restore(QSettings& settings, const QString& group, const Spellings& spellings);

    // How long a run (this process) waits for one holder of a settings lock, over all its writes; past
    // it the file stays as it was and the write fails naming the lock and its holder, and later writes
    // that find the same holder give up after one try. Shortened only by tests that expect the wait to
    // end; forgetLockWaits starts a test's case afresh.
    static constexpr std::chrono::milliseconds s_lockWait{10000};
    static void setLockWait(std::chrono::milliseconds wait);
    static void forgetLockWaits();
    // How a write spends its wait once the lock is found busy: `limit` is what is left of the run's
    // wait for this holder. Ends Held, Refused, CannotMake, TimedOut (with taker.holderText() as its
    // refusal) or Canceled (the file stays as it was; the rest of the wait is not used up). The
    // default sleeps between tries and says on standard error what it waits for once it has lasted
    // about a second. An empty waiter puts the default back. A waiter may run the event loop: a write
    // that starts there and finds the lock busy fails at once.
    using Waiter = std::function<LockOutcome(ZORLockTaker& taker, std::chrono::milliseconds limit)>;
    static void setWaiter(Waiter waiter);
    // The default waiter, for an installed one where it cannot wait its own way (a thread without
    // widgets).
    static LockOutcome waitAsleep(ZORLockTaker& taker, std::chrono::milliseconds limit);
    // Called under the lock right before the edited file is checked against the file as read and put
    // in its place: lets a test act as another program at that moment. None by default.
    static void setBeforeReplaceHook(std::function<void()> hook);
};

} // namespace Hux::Tools
