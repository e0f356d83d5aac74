#include "foundation/ZORSettingsFile.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORLockTaker.h"
#include "foundation/ZORShared.h"
#include "foundation/ZORString.h"

#include <QFile>
#include <QLockFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Hux::Tools {

namespace {

// One line of the file as the settings store reads it: a section header or a key's entry.
struct Entry {
    qsizetype start = 0;      // first character of the entry
    qsizetype end = 0;        // one past its last character (a comment or the line end follows)
    qsizetype lineEnd = 0;    // past the physical line that holds `end`, comment and line break included
    qsizetype valueStart = 0; // after "=", entries only
    bool isSection = false;
    QString prefix; // the section as a key prefix: "" or "Group/", sections only
    QString key;    // the whole key, prefix included, entries only
};

// The file as the settings store reads it, and what a line added to it needs.
struct Parsed {
    qsizetype bodyStart = 0; // after a UTF-8 byte-order mark
    QByteArray lineBreak;    // the file's own: that of its first line, else "\n"
    std::vector<Entry> entries;
};

const QByteArray s_byteOrderMark("\xef\xbb\xbf");

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// The next entry, split as the settings store splits lines: quotes and an escaped line end join
// lines, ";" outside quotes starts a comment.
bool readLine(const QByteArray& data, qsizetype& pos, qsizetype& lineStart, qsizetype& lineLength,
              qsizetype& equalsPos) {
    const qsizetype size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && isSpace(data.at(lineStart)))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < size) {
        const char ch = data.at(i++);
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

QString unescapedKey(QByteArrayView key) {
    QString result;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char ch = key.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
        } else if (ch != '%' || i == key.size() - 1) {
            result += QLatin1Char(ch);
        } else {
            qsizetype first = i + 1;
            qsizetype digits = 2;
            if (key.at(first) == 'U') {
                ++first;
                digits = 4;
            }
            bool ok = false;
            const uint code = first + digits <= key.size()
                                  ? QByteArray(key.sliced(first, digits).data(), digits).toUInt(&ok, 16)
                                  : 0;
            if (!ok) {
                result += QLatin1Char('%');
                continue;
            }
            result += QChar(static_cast<char16_t>(code));
            i = first + digits - 1;
        }
    }
    return result;
}

QByteArray escapedKey(const QString& key) {
    QByteArray result;
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        if (ch == u'/')
            result += '\\';
        else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                 ch == u'_' || ch == u'-' || ch == u'.')
            result += static_cast<char>(ch);
        else if (ch <= 0xff)
            result += '%' + QByteArray::number(ch, 16).rightJustified(2, '0').toUpper();
        else
            result += "%U" + QByteArray::number(ch, 16).rightJustified(4, '0').toUpper();
    }
    return result;
}

// Past the line break at or after `at`: "\n", "\r\n" or "\r", as the settings store ends lines.
qsizetype endOfLine(const QByteArray& data, qsizetype at) {
    while (at < data.size() && !isLineBreak(data.at(at)))
        ++at;
    if (at == data.size())
        return at;
    return data.at(at) == '\r' && at + 1 < data.size() && data.at(at + 1) == '\n' ? at + 2 : at + 1;
}

QByteArray lineBreakOf(const QByteArray& data) {
    const qsizetype first = endOfLine(data, 0);
    if (first == 0 || !isLineBreak(data.at(first - 1)))
        return "\n";
    if (data.at(first - 1) == '\n' && first >= 2 && data.at(first - 2) == '\r')
        return "\r\n";
    return QByteArray(1, data.at(first - 1));
}

// One pass over the file; a header's "]" is looked for within its own line only.
Parsed parse(const QByteArray& data) {
    Parsed parsed;
    parsed.bodyStart = data.startsWith(s_byteOrderMark) ? s_byteOrderMark.size() : 0;
    parsed.lineBreak = lineBreakOf(data);
    qsizetype pos = parsed.bodyStart;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    qsizetype equalsPos = -1;
    QString prefix;
    while (readLine(data, pos, lineStart, lineLength, equalsPos)) {
        Entry entry;
        entry.start = lineStart;
        entry.end = lineStart + lineLength;
        entry.lineEnd = endOfLine(data, entry.end);
        const QByteArrayView line = QByteArrayView(data).sliced(lineStart, lineLength);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            const QByteArray name = line.sliced(1, close - 1).toByteArray().trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                prefix.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                prefix = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            else
                prefix = unescapedKey(name) + QLatin1Char('/');
            entry.isSection = true;
            entry.prefix = prefix;
            parsed.entries.push_back(entry);
            continue;
        }
        if (equalsPos == -1)
            continue;
        // Behind a byte-order mark the store keeps the blanks that start the first line in its key.
        qsizetype keyStart = lineStart;
        if (parsed.bodyStart > 0 && parsed.entries.empty() &&
            !QByteArrayView(data).sliced(parsed.bodyStart, lineStart - parsed.bodyStart).contains('\n') &&
            !QByteArrayView(data).sliced(parsed.bodyStart, lineStart - parsed.bodyStart).contains('\r'))
            keyStart = parsed.bodyStart;
        qsizetype keyEnd = equalsPos;
        while (keyEnd > keyStart && isSpace(data.at(keyEnd - 1)))
            --keyEnd;
        entry.valueStart = equalsPos + 1;
        entry.key = prefix + unescapedKey(QByteArrayView(data).sliced(keyStart, keyEnd - keyStart));
        parsed.entries.push_back(entry);
    }
    return parsed;
}

// One change to the file: a key set to a spelled value that the store reads as `expected`, or
// removed without one.
struct Edit {
    QString key; // the whole key
    std::optional<QByteArray> spelling;
    QVariant expected;
    bool text = false; // a text setting: our own reader must read it back as meant too
};

QByteArray sectionHeader(const QString& prefix) {
    const QString section = prefix.chopped(1);
    return '[' +
           (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0 ? '%' + section.toLatin1()
                                                                                : escapedKey(section)) +
           ']';
}

// The file with every edit made at once: each line of an edited key replaced or removed, a new key
// after the last line of its section's last block, else in a new section at the end. A comment that
// followed an old value moves to a line of its own above the key: behind the new value it would cut
// the value short for our own reader. Lines added take the file's own line break.
QByteArray edited(const QByteArray& data, const std::vector<Edit>& edits) {
    const Parsed parsed = parse(data);
    const QByteArray& lineBreak = parsed.lineBreak;
    const auto startsLine = [&](qsizetype at) {
        return at <= parsed.bodyStart || isLineBreak(data.at(at - 1));
    };
    struct Splice {
        qsizetype at;
        qsizetype length;
        QByteArray text;
    };
    std::vector<Splice> splices;
    std::vector<std::pair<QString, QByteArray>> added; // prefix, line
    std::vector<QString> addedPrefixes;
    for (const Edit& edit : edits) {
        bool found = false;
        for (const Entry& entry : parsed.entries) {
            if (entry.isSection || entry.key != edit.key)
                continue;
            found = true;
            if (!edit.spelling) {
                splices.push_back({entry.start, entry.lineEnd - entry.start, QByteArray()});
                continue;
            }
            // A ";" behind the value starts a comment that runs to the line's end.
            qsizetype commentEnd = entry.end;
            while (commentEnd < data.size() && !isLineBreak(data.at(commentEnd)))
                ++commentEnd;
            if (commentEnd == entry.end) {
                splices.push_back({entry.valueStart, entry.end - entry.valueStart, *edit.spelling});
                continue;
            }
            const QByteArray comment = data.mid(entry.end, commentEnd - entry.end);
            qsizetype lineStart = entry.start;
            while (lineStart > parsed.bodyStart && !isLineBreak(data.at(lineStart - 1)))
                --lineStart;
            // The first line after a byte-order mark keeps its leading blanks in the key only while it
            // stays first: there the comment goes below.
            if (parsed.bodyStart > 0 && lineStart == parsed.bodyStart && lineStart < entry.start)
                splices.push_back({entry.lineEnd, 0,
                                   startsLine(entry.lineEnd) ? comment + lineBreak : lineBreak + comment});
            else
                splices.push_back({lineStart, 0, comment + lineBreak});
            splices.push_back({entry.valueStart, commentEnd - entry.valueStart, *edit.spelling});
        }
        if (found || !edit.spelling)
            continue;
        const qsizetype slash = edit.key.indexOf(QLatin1Char('/'));
        const QString prefix = slash < 0 ? QString() : edit.key.left(slash + 1);
        added.emplace_back(prefix, escapedKey(edit.key.mid(prefix.size())) + '=' + *edit.spelling);
        if (std::find(addedPrefixes.begin(), addedPrefixes.end(), prefix) == addedPrefixes.end())
            addedPrefixes.push_back(prefix);
    }

    QByteArray appended;
    for (const QString& prefix : addedPrefixes) {
        QByteArray lines;
        for (const auto& [linePrefix, line] : added)
            if (linePrefix == prefix)
                lines += line + lineBreak;
        qsizetype insertAt = prefix.isEmpty() ? parsed.bodyStart : -1;
        bool inBlock = prefix.isEmpty();
        for (const Entry& entry : parsed.entries) {
            if (entry.isSection)
                inBlock = entry.prefix == prefix;
            if (inBlock)
                insertAt = entry.lineEnd;
        }
        if (insertAt >= 0) {
            splices.push_back({insertAt, 0, (startsLine(insertAt) ? QByteArray() : lineBreak) + lines});
            continue;
        }
        if (!appended.isEmpty())
            appended += lineBreak;
        else if (data.size() > parsed.bodyStart)
            appended += (startsLine(data.size()) ? QByteArray() : lineBreak) + lineBreak;
        appended += sectionHeader(prefix) + lineBreak + lines;
    }
    if (!appended.isEmpty())
        splices.push_back({data.size(), 0, appended});

    // An insertion goes before a replacement that starts where it is made.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        return a.at < b.at || (a.at == b.at && a.length == 0 && b.length != 0);
    });
    QByteArray result;
    result.reserve(data.size() + appended.size() + 256);
    qsizetype from = 0;
    for (const Splice& splice : splices) {
        result += QByteArrayView(data).sliced(from, splice.at - from);
        result += splice.text;
        from = splice.at + splice.length;
    }
    result += QByteArrayView(data).sliced(from);
    // After a byte-order mark Qt keeps the blanks that start the first line in its key. A line that
    // becomes the first one because the lines above it were removed drops them, so that it reads as
    // before; anywhere else Qt ignores them.
    const bool firstLineRemoved = std::any_of(splices.begin(), splices.end(), [&](const Splice& splice) {
        return splice.at == parsed.bodyStart && splice.length > 0 && splice.text.isEmpty();
    });
    if (parsed.bodyStart > 0 && firstLineRemoved) {
        qsizetype blanks = parsed.bodyStart;
        while (blanks < result.size() && (result.at(blanks) == ' ' || result.at(blanks) == '\t'))
            ++blanks;
        result.remove(parsed.bodyStart, blanks - parsed.bodyStart);
    }
    return result;
}

std::string fileNameOf(const QSettings& settings) {
    return QFile::encodeName(settings.fileName()).toStdString();
}

QString prefixOf(const QSettings& settings) {
    return settings.group().isEmpty() ? QString() : settings.group() + QLatin1Char('/');
}

// The file's bytes, read like any file the program keeps: never through a FIFO or device.
std::optional<QByteArray> readOwnFile(const std::string& path, std::string* error) {
    const ZORRetVal usable = ZORFile::checkOwnFile(path);
    if (usable.isError()) {
        if (error)
            *error = usable.getMessage();
        return std::nullopt;
    }
    std::string bytes;
    switch (ZORFile::readRegularFile(path, ZORFile::s_maxOwnFileSize, bytes, error)) {
    case ZORFile::ReadFailure::None:
        return QByteArray::fromStdString(bytes);
    case ZORFile::ReadFailure::Missing:
        return QByteArray();
    default:
        return std::nullopt;
    }
}

bool isIntegral(int type) {
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
           type == QMetaType::ULongLong;
}

QByteArray escapedText(const QString& text, bool escapeNonAscii) {
    QByteArray result;
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    const auto hexDigit = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            needsQuotes = true;
        // "\x" reads every hex digit that follows, so a digit after it is escaped too.
        if (escapeNextIfHexDigit && hexDigit(ch)) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case u'\a':
            result += "\\a";
            break;
        case u'\b':
            result += "\\b";
            break;
        case u'\f':
            result += "\\f";
            break;
        case u'\n':
            result += "\\n";
            break;
        case u'\r':
            result += "\\r";
            break;
        case u'\t':
            result += "\\t";
            break;
        case u'\v':
            result += "\\v";
            break;
        case u'"':
        case u'\\':
            result += '\\';
            result += static_cast<char>(ch);
            break;
        default:
            if (ch < 0x20 || ch == 0x7f || (escapeNonAscii && ch > 0x7f)) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (ch < 0x80) {
                result += static_cast<char>(ch);
            } else if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
                result += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                result += QString(text.at(i)).toUtf8();
            }
        }
    }
    if (needsQuotes || (!result.isEmpty() && (result.front() == ' ' || result.back() == ' '))) {
        result.prepend('"');
        result += '"';
    }
    return result;
}

// How the file spells a value so that the store reads back the same value.
QByteArray spelling(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return "@Invalid()";
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::QByteArray:
        return escapedText(QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')',
                           true);
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toLatin1();
    }
    case QMetaType::QSize:
        return QStringLiteral("@Size(%1 %2)")
            .arg(value.toSize().width())
            .arg(value.toSize().height())
            .toLatin1();
    case QMetaType::QPoint:
        return QStringLiteral("@Point(%1 %2)").arg(value.toPoint().x()).arg(value.toPoint().y()).toLatin1();
    default: {
        QString text = value.toString();
        // A text that starts with "@" would be read as a typed value.
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return escapedText(text, false);
    }
    }
}

// The message that refuses a text setting whose spelling cannot be known.
std::string ambiguousText(const QString& fullKey, const QString& fileName) {
    return "Setting \"" + ZORString::printableName(fullKey.toStdString()) + "\" in \"" +
           ZORString::printableName(QFile::encodeName(fileName).toStdString()) +
           "\" cannot be read exactly as written. Please put its value in double quotes.";
}

// A key's last line in the file, as a text may need it: the value as written and whether a ";"
// comment cuts it short.
struct ValueLine {
    QByteArray raw;
    bool commentFollows = false;
};

// The value lines of the settings file, parsed again only when its bytes changed: a text is asked
// for many times while the file stays the same. Nothing when the file cannot be read. The lines are
// shared, not copied: a later parse makes a new map and leaves the one handed out as it was.
using ValueLines = std::map<QString, ValueLine>;
std::shared_ptr<const ValueLines> linesOf(const std::string& path, const QByteArray* data) {
    static std::mutex lock;
    static std::string cachedPath;
    static QByteArray cachedData;
    static std::shared_ptr<const ValueLines> cached;
    const std::lock_guard guard(lock);
    if (!cached || path != cachedPath || *data != cachedData) {
        auto lines = std::make_shared<ValueLines>();
        for (const Entry& entry : parse(*data).entries)
            if (!entry.isSection)
                (*lines)[entry.key] = {data->mid(entry.valueStart, entry.end - entry.valueStart),
                                       entry.end < data->size() && data->at(entry.end) == ';'};
        cached = std::move(lines);
        cachedPath = path;
        cachedData = *data;
    }
    return cached;
}

std::shared_ptr<const ValueLines> valueLines(const std::string& path) {
    const std::optional<QByteArray> data = readOwnFile(path, nullptr);
    return data ? linesOf(path, &*data) : nullptr;
}

// The text a line spells, where nothing in it can be read two ways: no quote, no escape. The
// blanks around it are not part of it, as the store reads it.
std::optional<QString> certainSpelling(const ValueLine& line) {
    if (line.raw.contains('"') || line.raw.contains('\\'))
        return std::nullopt;
    QString text = QString::fromUtf8(line.raw);
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

// Whether the store's reading of a value is one plain text as the line means it. A list (split at
// unquoted commas), a typed "@" value and a value with a ";" comment behind it are not.
bool readsAsPlainText(const QVariant& value, const ValueLine& line) {
    if (value.typeId() != QMetaType::QString)
        return false;
    const QByteArray trimmed = line.raw.trimmed();
    if (line.commentFollows && !trimmed.endsWith('"'))
        return false;
    return !trimmed.startsWith('@') || trimmed.startsWith("@@") || line.raw.contains('"') ||
           line.raw.contains('\\');
}

// What the store reads back for a value that `spelling` wrote.
QVariant readBack(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return value;
    default:
        return value.toString();
    }
}

// Whether writing the change would alter what the file holds.
bool differs(QSettings& settings, const ZORSettingsFile::Change& change) {
    const bool present = settings.contains(change.key);
    if (!change.value || !present)
        return present || change.value.has_value();
    const QVariant& value = *change.value;
    const QVariant current = settings.value(change.key);
    const bool currentIsText = current.typeId() == QMetaType::QString;
    if (value.typeId() == QMetaType::QString) {
        std::string refusal;
        const QString text = ZORSettingsFile::text(settings, change.key, QString(), &refusal);
        return !refusal.empty() || text != value.toString();
    }
    // A boolean or number is left as the user spelled it ("yes", "007") while it means the same.
    if (value.typeId() == QMetaType::Bool)
        return !currentIsText || current.toBool() != value.toBool();
    if (isIntegral(value.typeId())) {
        bool ok = false;
        const qlonglong number = current.toString().trimmed().toLongLong(&ok);
        return !currentIsText || !ok || QVariant(number).toString() != value.toString();
    }
    return current != value;
}

} // namespace

QString ZORSettingsFile::text(QSettings& settings, const QString& key, const QString& fallback,
                              std::string* refusal) {
    if (!settings.contains(key))
        return fallback;
    const QVariant value = settings.value(key);
    const QString fullKey = prefixOf(settings) + key;
    const std::shared_ptr<const ValueLines> lines = valueLines(fileNameOf(settings));
    const auto line = lines ? lines->find(fullKey) : ValueLines::const_iterator();
    if (!lines || line == lines->end()) {
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    } else if (readsAsPlainText(value, line->second)) {
        return value.toString();
    } else if (!line->second.commentFollows) {
        if (const std::optional<QString> spelled = certainSpelling(line->second))
            return *spelled;
    }
    if (refusal)
        *refusal = ambiguousText(fullKey, settings.fileName());
    return fallback;
}

ZORRetVal ZORSettingsFile::setValue(QSettings& settings, const QString& key, const QVariant& value) {
    return write(settings, {Change{key, value}});
}

ZORRetVal ZORSettingsFile::remove(QSettings& settings, const QString& key) {
    return write(settings, {Change{key, std::nullopt}});
}

QString ZORSettingsFile::textOrWarn(QSettings& settings, const QString& key) {
    std::string refusal;
    const QString value = text(settings, key, QString(), &refusal);
    if (!refusal.empty())
        std::cerr << refusal << std::endl;
    return value;
}

bool ZORSettingsFile::setValueOrWarn(QSettings& settings, const QString& key, const QVariant& value) {
    return writeOrWarn(settings, {Change{key, value}});
}

namespace {

using KeyValues = std::map<QString, QVariant>;

KeyValues readAll(const QString& path) {
    const QSettings stored(path, QSettings::IniFormat);
    KeyValues values;
    for (const QString& key : stored.allKeys())
        values[key] = stored.value(key);
    return values;
}

// The first key whose reading differs from what is expected, empty when none does.
QString firstDifference(const KeyValues& expected, const KeyValues& found) {
    for (const auto& [key, value] : expected) {
        const auto it = found.find(key);
        if (it == found.end() || it->second != value)
            return key;
    }
    for (const auto& [key, value] : found)
        if (!expected.count(key))
            return key;
    return QString();
}

long long millisOf(const struct stat& status) {
    return static_cast<long long>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// The store's reading of given bytes, under a name it has never read: it keeps its reading of a file
// while the file's size and time in milliseconds stay the same, and file times advance in steps of
// several milliseconds, so another writer's change of the same size within one step would go unseen
// through the file's own name. Decisions about an edit are made from this reading only.
class FreshReading {
public:
    FreshReading(const std::string& path, const QByteArray& data, const QString& group)
        : m_copy(QFile::decodeName(path.c_str()) + QLatin1String(ZORFile::s_strTemporarySuffix) +
                 QStringLiteral("XXXXXX")) {
        if (!m_copy.open() || m_copy.write(data) != data.size() || !m_copy.flush()) {
            m_error = m_copy.errorString().toStdString();
            return;
        }
        m_settings = std::make_unique<QSettings>(m_copy.fileName(), QSettings::IniFormat);
        // The store parses a section when a key is first asked for and looks for it by the key's
        // first part, so "a\b" in the general section is found only once the whole file was parsed,
        // as it is for every reader that lists the keys. Parsed whole here, it reads as they do.
        m_settings->allKeys();
        if (!group.isEmpty())
            m_settings->beginGroup(group);
    }
    // Empty when the reading could be made.
    const std::string& error() const { return m_error; }
    QSettings& settings() { return *m_settings; }
    KeyValues values() const { return readAll(m_copy.fileName()); }

private:
    QTemporaryFile m_copy;
    std::unique_ptr<QSettings> m_settings;
    std::string m_error;
};

// The edits to make, decided from a reading of the file's bytes as they are at that moment; an error
// when it cannot be read.
using EditsNow = std::function<ZORRetVal(QSettings& reading, std::vector<Edit>&)>;

// What a write changes, decided from the file's bytes as they are now: before the lock, to see
// whether anything changes at all, and again under it. Where no copy can be made to read the bytes (a
// folder without write permission) the store's reading decides and the reading holds why.
struct Decision {
    std::optional<QByteArray> data; // none when the file cannot be read; `decided` says why
    std::unique_ptr<FreshReading> reading;
    ZORRetVal decided{0, "True."};
    std::vector<Edit> edits;
};

Decision decide(QSettings& settings, const EditsNow& editsNow) {
    Decision decision;
    const std::string path = fileNameOf(settings);
    std::string error;
    decision.data = readOwnFile(path, &error);
    if (!decision.data) {
        decision.decided = ZORRetVal(-1, error);
        return decision;
    }
    decision.reading = std::make_unique<FreshReading>(path, *decision.data, settings.group());
    const bool fresh = decision.reading->error().empty();
    decision.decided = editsNow(fresh ? decision.reading->settings() : settings, decision.edits);
    return decision;
}

// The store's reading of the file once the edits are made: every key as before, except the edited
// ones.
KeyValues meantAfter(KeyValues values, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        if (edit.spelling)
            values[edit.key] = edit.expected;
        else
            values.erase(edit.key);
    }
    return values;
}

// A writer that does not take the lock may have changed the file since it was read: the edit would
// undo its change.
ZORRetVal unchangedSinceRead(const std::string& path, const QByteArray& data) {
    const std::optional<QByteArray> now = readOwnFile(path, nullptr);
    if (!now || *now != data)
        return ZORRetVal(-1, "another program changed it during the edit.");
    return ZORRetVal(0, "True.");
}

// The edited file as the store reads it holds what is meant, and every text edited reads as meant
// through our own reader too.
ZORRetVal readsBackAsMeant(const std::string& temporary, const KeyValues& meant,
                           const std::vector<Edit>& edits) {
    const QString name = QFile::decodeName(temporary.c_str());
    QString wrong = firstDifference(meant, readAll(name));
    QSettings written(name, QSettings::IniFormat);
    for (auto edit = edits.begin(); wrong.isEmpty() && edit != edits.end(); ++edit) {
        std::string refusal;
        if (edit->text &&
            (ZORSettingsFile::text(written, edit->key, QString(), &refusal) != edit->expected.toString() ||
             !refusal.empty()))
            wrong = edit->key;
    }
    if (wrong.isEmpty())
        return ZORRetVal(0, "True.");
    return ZORRetVal(-1, "the changed file would not read back as meant at setting \"" +
                             ZORString::printableName(wrong.toStdString()) +
                             "\" (an unclosed double quote or a line ending in a backslash may join lines).");
}

// Every reader of the file by its name (this store, other instances, Qt's own writers) reads it again
// only when its size or time in milliseconds changed: the new file's time is made later than that of
// the file it replaces, whatever its size.
void keepTimeAhead(const std::string& path, const struct stat& replaced) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || millisOf(now) > millisOf(replaced))
        return;
    const long long later = millisOf(replaced) + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(later / 1000), (later % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Lets a test act as another program right before a replacement.
ZORShared<std::function<void()>> s_beforeReplace;

std::atomic<long long> s_lockWaitMs{ZORSettingsFile::s_lockWait.count()};
ZORShared<ZORSettingsFile::Waiter> s_waiter;

// Under the lock: the file is read afresh, the edits are decided from its bytes and made in a
// temporary file that replaces the file only when the file is unchanged since it was read and the
// temporary file reads back as meant. Otherwise the file stays as it was.
ZORRetVal applyEdits(QSettings& settings, const EditsNow& editsNow) {
    const std::string path = fileNameOf(settings);
    // Read and checked again: the file may have been swapped while the program ran.
    const Decision decision = decide(settings, editsNow);
    if (!decision.data)
        return decision.decided;
    struct stat before {};
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    if (!decision.reading->error().empty())
        return ZORRetVal(-1, "File \"" + ZORString::printableName(path) +
                                 "\" was left unchanged: " + decision.reading->error() + ".");
    if (decision.decided.isError() || decision.edits.empty())
        return decision.decided;
    const KeyValues meant = meantAfter(decision.reading->values(), decision.edits);
    const ZORRetVal written = ZORFile::writeFileChecked(
        path, edited(*decision.data, decision.edits).toStdString(), true, [&](const std::string& temporary) {
            if (const std::function<void()> hook = s_beforeReplace.get())
                hook();
            const ZORRetVal unchanged = unchangedSinceRead(path, *decision.data);
            return unchanged.isError() ? unchanged : readsBackAsMeant(temporary, meant, decision.edits);
        });
    if (written.isError())
        return written;
    if (existed)
        keepTimeAhead(path, before);
    settings.sync();
    return ZORRetVal(0, "True.");
}

// Why a lock file cannot be made where no other writer holds one, as the system says it (a full disk,
// a folder without write permission): made and written as the lock would be, then removed.
std::string whyNoLock(const std::string& lockPath) {
    int error = 0;
    const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
    } else {
        const std::string content(128, '\n'); // about the size of the lock's own content
        std::size_t done = 0;
        while (error == 0 && done < content.size()) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                error = errno;
            else if (n == 0)
                error = EIO;
        }
        ::close(fd);
        ::unlink(lockPath.c_str());
    }
    if (error == 0)
        return "its lock file \"" + ZORString::printableName(lockPath) + "\" cannot be made.";
    const std::string why = std::strerror(error);
    return why + (why.empty() || why.back() != '.' ? "." : "");
}

// A Qt store waiting for the lock looks at it only now and then, at growing intervals: writes of this
// process that follow each other at once leave the lock free between them for as long as the last one
// held it, so that such a store finds it free about every other look instead of never.
class LockPace {
public:
    void beforeTaking() {
        const auto since =
            std::chrono::steady_clock::now() - Clock::time_point(Clock::duration(m_released.load()));
        const auto gap = Clock::duration(m_held.load());
        if (since < gap)
            std::this_thread::sleep_for(gap - since);
    }
    void released(std::chrono::steady_clock::time_point taken) {
        const auto now = Clock::now();
        m_held = std::min<Clock::duration>(now - taken, std::chrono::milliseconds(100)).count();
        m_released = now.time_since_epoch().count();
    }

private:
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> m_released{0};
    std::atomic<Clock::rep> m_held{0};
};
LockPace s_pace;

// How long this run has waited for each holder of a settings lock (the file that keeps the wait and
// whom it names), over all its writes: a run waits for one holder at most the lock wait in all, and
// says a write's failure for it on standard error once. Writes in several threads share it.
class RunWaits {
public:
    static std::string keyOf(const ZORLockTaker& taker) {
        const LockHolder& holder = taker.holder();
        std::string key = taker.holderPath() + '\n';
        switch (holder.kind) {
        case LockHolder::Kind::ThisComputer:
            return key + "process " + std::to_string(holder.pid);
        case LockHolder::Kind::OtherComputer:
            return key + "process " + std::to_string(holder.pid) + ' ' + holder.what;
        case LockHolder::Kind::Unknown:
            return key + "file " + std::to_string(holder.device) + ':' + std::to_string(holder.inode);
        case LockHolder::Kind::None:
            break;
        }
        return key;
    }
    std::chrono::milliseconds left(const std::string& holder) {
        const std::lock_guard guard(m_mutex);
        const auto found = m_records.find(holder);
        const std::chrono::milliseconds limit(s_lockWaitMs.load());
        return found == m_records.end() ? limit
                                        : std::max(limit - found->second.spent, std::chrono::milliseconds(0));
    }
    void charge(const std::string& holder, std::chrono::milliseconds spent) {
        const std::lock_guard guard(m_mutex);
        m_records[holder].spent += spent;
    }
    void spendAll(const std::string& holder) {
        charge(holder, std::chrono::milliseconds(s_lockWaitMs.load()));
    }
    // A write's failure for want of time against this holder, to be said once a run (see said()).
    void failedFor(const std::string& holder, const std::string& failure) {
        const std::lock_guard guard(m_mutex);
        m_failures[failure] = holder;
    }
    // Whether a failure has been said already: the same failure is said once a run, whichever part of
    // the program meets it again, and one for want of time against a holder once for that holder.
    bool said(const std::string& failure) {
        const std::lock_guard guard(m_mutex);
        const bool again = !m_said.insert(failure).second;
        const auto found = m_failures.find(failure);
        return (found != m_failures.end() && std::exchange(m_records[found->second].said, true)) || again;
    }
    void forget() {
        const std::lock_guard guard(m_mutex);
        m_records.clear();
        m_failures.clear();
        m_said.clear();
    }

private:
    struct Record {
        std::chrono::milliseconds spent{0};
        bool said = false;
    };
    std::mutex m_mutex;
    std::map<std::string, Record> m_records;
    std::map<std::string, std::string> m_failures;
    std::set<std::string> m_said;
};
RunWaits s_runWaits;

// Whether this thread is inside a write's wait: the window's waiter runs the event loop there, from
// which another write may start.
thread_local int t_waiting = 0;

// Holds the lock that the store takes for its own writes of the file (its name + ".lock") from
// reading the file to replacing it, so that no edit of another instance or store is lost in between.
ZORRetVal editLocked(QSettings& settings, ZORSettingsFile::Waiting waiting, const EditsNow& editsNow) {
    // Checked before anything reads it: a read would wait on a FIFO for good.
    const std::string path = fileNameOf(settings);
    const std::string shownPath = ZORString::printableName(path);
    const ZORRetVal usable = ZORFile::checkOwnFile(path);
    if (usable.isError())
        return usable;
    // The lock is not recursive: changes that the store itself holds go out now, under its own lock,
    // and never while ours is held.
    settings.sync();
    // A write that changes nothing needs no lock. Where the store's reading decides, no edit could
    // be written anyway.
    {
        const Decision now = decide(settings, editsNow);
        if (now.decided.isError() || now.edits.empty())
            return now.decided;
    }
    ZORFile::makeParentPath(path);
    const std::string lockPath = path + ".lock";
    QLockFile lock(QFile::decodeName(lockPath.c_str()));
    // A live holder is waited for however old its lock: Qt's 30-second rule would take the lock from
    // a program that simply holds it longer.
    lock.setStaleLockTime(0);
    s_pace.beforeTaking();
    ZORLockTaker taker(lock);
    LockOutcome taken;
    if (std::optional<LockOutcome> outcome = taker.attempt()) {
        taken = std::move(*outcome);
    } else {
        if (t_waiting > 0)
            return ZORRetVal(-1, "File \"" + shownPath + "\" was left as it was: " + taker.holderText() +
                                     ", and another write of this program is waiting for it.");
        // A holder whose time this run has spent is not waited for again: one try, then the write fails.
        const std::string holder = RunWaits::keyOf(taker);
        const std::chrono::milliseconds left = s_runWaits.left(holder);
        if (waiting == ZORSettingsFile::Waiting::NotAtAll) {
            taken = {LockWait::Canceled, taker.holderText()};
        } else if (left <= std::chrono::milliseconds(0)) {
            taken = {LockWait::TimedOut, taker.holderText()};
        } else {
            const auto since = std::chrono::steady_clock::now();
            ++t_waiting;
            const ZORSettingsFile::Waiter waiter = s_waiter.get();
            try {
                taken = waiter ? waiter(taker, left) : ZORSettingsFile::waitAsleep(taker, left);
            } catch (...) {
                --t_waiting;
                throw;
            }
            --t_waiting;
            s_runWaits.charge(holder, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - since));
            // Ran out: also against the holder it ran out with, should that be another one by now.
            if (taken.state == LockWait::TimedOut) {
                s_runWaits.spendAll(holder);
                s_runWaits.spendAll(RunWaits::keyOf(taker));
            }
        }
        if (taken.refusal.empty())
            taken.refusal = taker.holderText();
    }
    switch (taken.state) {
    case LockWait::Held:
        break;
    case LockWait::Refused:
        return ZORRetVal(-1, "File \"" + shownPath + "\" was left as it was: " + taken.refusal);
    case LockWait::TimedOut:
    case LockWait::Canceled: {
        const std::string failure =
            taker.holder().kind == LockHolder::Kind::ThisComputer && !taker.holder().gone
                ? "File \"" + shownPath + "\" is being changed by another program (" + taken.refusal +
                      "); it was left as it was."
                : "File \"" + shownPath + "\" was left as it was: " + taken.refusal +
                      (taken.state == LockWait::TimedOut ? ", and the wait for it ran out."
                       : waiting == ZORSettingsFile::Waiting::NotAtAll
                           ? ", and nothing waits for it after a stop."
                           : ", and the wait for it was cancelled.");
        if (taken.state == LockWait::TimedOut)
            s_runWaits.failedFor(RunWaits::keyOf(taker), failure);
        return ZORRetVal(-1, failure);
    }
    default:
        return ZORRetVal(-1, "File \"" + shownPath + "\" was left unchanged: " + whyNoLock(lockPath));
    }
    const auto heldSince = std::chrono::steady_clock::now();
    const ZORRetVal result = applyEdits(settings, editsNow);
    lock.unlock();
    s_pace.released(heldSince);
    return result;
}

ZORRetVal writeChanges(QSettings& settings, const std::vector<ZORSettingsFile::Change>& changes,
                       ZORSettingsFile::Waiting waiting) {
    return editLocked(settings, waiting, [&](QSettings& reading, std::vector<Edit>& edits) {
        const QString prefix = prefixOf(settings);
        for (const ZORSettingsFile::Change& change : changes) {
            if (!differs(reading, change) || (change.onlyIfMissing && reading.contains(change.key)))
                continue;
            if (change.value)
                edits.push_back({prefix + change.key, spelling(*change.value), readBack(*change.value),
                                 change.value->typeId() == QMetaType::QString});
            else
                edits.push_back({prefix + change.key, std::nullopt, QVariant()});
        }
        return ZORRetVal(0, "True.");
    });
}

} // namespace

void ZORSettingsFile::setLockWait(std::chrono::milliseconds wait) {
    s_lockWaitMs = wait.count();
}

void ZORSettingsFile::forgetLockWaits() {
    s_runWaits.forget();
}

// Asleep between tries; standard error says what the wait is for once it has lasted about a second.
LockOutcome ZORSettingsFile::waitAsleep(ZORLockTaker& taker, std::chrono::milliseconds limit) {
    return taker.wait(limit.count(), {}, [](const ZORLockTaker& waiting, std::chrono::milliseconds left) {
        const long long seconds = std::max<long long>((left.count() + 999) / 1000, 1);
        std::cerr << "Waiting for the settings: " << waiting.holderText() << ". The wait ends within "
                  << seconds << (seconds == 1 ? " second." : " seconds.") << std::endl;
    });
}

void ZORSettingsFile::setWaiter(Waiter waiter) {
    s_waiter.set(std::move(waiter));
}

void ZORSettingsFile::setBeforeReplaceHook(std::function<void()> hook) {
    s_beforeReplace.set(std::move(hook));
}

ZORRetVal ZORSettingsFile::write(QSettings& settings, const std::vector<Change>& changes, Waiting waiting) {
    return writeChanges(settings, changes, waiting);
}

bool ZORSettingsFile::writeOrWarn(QSettings& settings, const std::vector<Change>& changes) {
    const ZORRetVal written = write(settings, changes);
    if (written.isError())
        warn(written);
    return !written.isError();
}

void ZORSettingsFile::warn(const ZORRetVal& failure) {
    // A holder that keeps the lock is named once a run, not again for each later write it stops.
    if (!s_runWaits.said(failure.getMessage()))
        std::cerr << failure.getMessage() << std::endl;
}

namespace {

// The spellings of a group's keys in the file that `reading` reads, with the values it reads from them.
std::optional<ZORSettingsFile::Spellings> spellingsIn(const QSettings& reading, const QString& group) {
    const std::shared_ptr<const ValueLines> lines = valueLines(fileNameOf(reading));
    if (!lines)
        return std::nullopt;
    const QSettings stored(reading.fileName(), QSettings::IniFormat);
    const QString prefix = group + QLatin1Char('/');
    ZORSettingsFile::Spellings values;
    for (const auto& [key, line] : *lines)
        if (key.startsWith(prefix))
            values[key] = {line.raw, stored.value(key)};
    return values;
}

} // namespace

std::optional<ZORSettingsFile::Spellings> ZORSettingsFile::spellings(QSettings& settings,
                                                                     const QString& group) {
    // The spellings and the values are taken from one copy of the bytes, which nothing changes; where
    // no copy can be made, from the file itself.
    const std::string path = fileNameOf(settings);
    const std::optional<QByteArray> data = readOwnFile(path, nullptr);
    if (!data)
        return std::nullopt;
    FreshReading reading(path, *data, QString());
    return spellingsIn(reading.error().empty() ? reading.settings() : settings, group);
}

ZORRetVal ZORSettingsFile::restore(QSettings& settings, const QString& group, const Spellings& spelled) {
    return editLocked(settings, Waiting::AsTheRunWaits, [&](QSettings& reading, std::vector<Edit>& edits) {
        const std::optional<Spellings> current = spellingsIn(reading, group);
        if (!current)
            return ZORRetVal(-1, "File \"" + ZORString::printableName(fileNameOf(settings)) +
                                     "\" cannot be read.");
        for (const auto& [key, value] : *current)
            if (!spelled.count(key))
                edits.push_back({key, std::nullopt, QVariant()});
        for (const auto& [key, value] : spelled) {
            const auto now = current->find(key);
            if (now == current->end() || now->second.raw != value.raw)
                edits.push_back({key, value.raw, value.value});
        }
        return ZORRetVal(0, "True.");
    });
}

} // namespace Hux::Tools
