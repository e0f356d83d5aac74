/*
 * Parses validity times into ZORMoment seconds and shifts moments by calendar days. parse matches
 * the whole text against one pattern and builds a QDate and a QTime from the captured fields, with
 * absent fields 0. It reads them in the given zone or else in local time. parseStored falls back
 * to ZORTime's ISO parser, and addDays works in local time. Each result must pass
 * ZORTime::fitsMoment before it is stored.
 */
#include "app/KDMVozururarLocalTime.h"

#include <QDateTime>
#include <QRegularExpression>

namespace Hux::KDMVozururar {

namespace {

ZORRetVal outOfRange(const std::string& text) {
    return ZORRetVal(KDMVozururarLocalTime::s_codeOutOfRange,
                     "Time \"" + text +
                         "\" lies outside the period a KDM can hold (1970-01-01 to 2106-02-07, UTC).");
}

} // namespace

ZORRetVal KDMVozururarLocalTime::parse(const std::string& text, ZORMoment* moment) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2})(?::(\\d{2})(?::(\\d{2}))?)?"
                       "(?:(Z)|([+-])(\\d{2}):(\\d{2}))?)?$"));
    const QRegularExpressionMatch match = form.match(QString::fromStdString(text));
    const std::string malformed = "Time \"" + text + "\" is invalid or not well-formed.";
    if (!match.hasMatch())
        return ZORRetVal(-1, malformed);
    // Optional groups that did not take part capture empty text and count as 0, so a date alone
    // means midnight.
    const auto field = [&match](int index) {
        return match.captured(index).isEmpty() ? 0 : match.captured(index).toInt();
    };
    const QDate date(field(1), field(2), field(3));
    const QTime time(field(4), field(5), field(6));
    // QDate and QTime refuse impossible values such as month 13 or hour 24, which then get the
    // malformed message.
    if (!date.isValid() || !time.isValid())
        return ZORRetVal(-1, malformed);
    long long seconds = 0;
    if (!match.captured(7).isEmpty() || !match.captured(8).isEmpty()) {
        // A zone given with the time (as the help's example shows it) is honoured.
        const int hours = field(9);
        const int minutes = field(10);
        // Example: "+01:30" gives 5400 seconds, which are subtracted from the reading taken as
        // UTC, and "Z" gives 0.
        if (hours > 23 || minutes > 59)
            return ZORRetVal(-1, malformed);
        const int offset = (hours * 3600 + minutes * 60) * (match.captured(8) == QLatin1String("-") ? -1 : 1);
        seconds = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offset;
    } else {
        // A local time is invalid when a daylight-saving change skips it, which gets its own code.
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid())
            return ZORRetVal(s_codeNotLocalTime, "Time \"" + text +
                                                     "\" does not exist in local time: a daylight-saving "
                                                     "change skips it.");
        seconds = local.toSecsSinceEpoch();
    }
    if (!ZORTime::fitsMoment(seconds))
        return outOfRange(text);
    if (moment)
        *moment = static_cast<ZORMoment>(seconds);
    return ZORRetVal::success();
}

ZORRetVal KDMVozururarLocalTime::parseStored(const std::string& text, ZORMoment* moment) {
    // A text that both parsers refuse returns the local parser's error, not the ISO parser's
    // error.
    const ZORRetVal local = parse(text, moment);
    if (local.isOk())
        return local;
    const ZORRetVal iso = ZORTime::parseIsoTime(text, moment);
    return iso.isOk() ? iso : local;
}

ZORRetVal KDMVozururarLocalTime::addDays(ZORMoment moment, long long days, ZORMoment* result) {
    // The day count is bounded before Qt is asked, and the result is then checked against the
    // range of a moment.
    if (days > 100000 || days < -100000)
        return ZORRetVal(-1,
                         "A period of " + std::to_string(days) + " days lies outside what a KDM can hold.");
    const long long seconds =
        QDateTime::fromSecsSinceEpoch(moment, Qt::LocalTime).addDays(days).toSecsSinceEpoch();
    if (!ZORTime::fitsMoment(seconds))
        return ZORRetVal(-1, "A period of " + std::to_string(days) +
                                 " days leads outside what a KDM can hold (1970-01-01 to 2106-02-07, UTC).");
    if (result)
        *result = static_cast<ZORMoment>(seconds);
    return ZORRetVal::success();
}

} // namespace Hux::KDMVozururar
