#include "foundation/ZORSettingsFile.h"

#include "foundation/ZORFile.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

namespace Hux::Tools {

namespace {

// One line of the file as the settings store reads it: a section header or a key's entry.
struct Entry {
    qsizetype start = 0;      // first character of the entry
    qsizetype end = 0;        // one past its last character (a comment or the line end follows)
    qsizetype valueStart = 0; // after "=", entries only
    bool isSection = false;
    QString prefix; // the section as a key prefix: "" or "Group/", sections only
    QString key;    // the whole key, prefix included, entries only
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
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

std::vector<Entry> parse(const QByteArray& data) {
    std::vector<Entry> entries;
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    qsizetype equalsPos = -1;
    QString prefix;
    while (readLine(data, pos, lineStart, lineLength, equalsPos)) {
        Entry entry;
        entry.start = lineStart;
        entry.end = lineStart + lineLength;
        if (data.at(lineStart) == '[') {
            qsizetype close = data.indexOf(']', lineStart);
            if (close == -1 || close >= entry.end)
                close = entry.end;
            const QByteArray name = data.mid(lineStart + 1, close - lineStart - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                prefix.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                prefix = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            else
                prefix = unescapedKey(name) + QLatin1Char('/');
            entry.isSection = true;
            entry.prefix = prefix;
            entries.push_back(entry);
            continue;
        }
        if (equalsPos == -1)
            continue;
        qsizetype keyEnd = equalsPos;
        while (keyEnd > lineStart && isBlank(data.at(keyEnd - 1)))
            --keyEnd;
        entry.valueStart = equalsPos + 1;
        entry.key = prefix + unescapedKey(QByteArrayView(data).sliced(lineStart, keyEnd - lineStart));
        entries.push_back(entry);
    }
    return entries;
}

// Past the end of the physical line that holds position `at` (its line break included).
qsizetype endOfLine(const QByteArray& data, qsizetype at) {
    const qsizetype newline = data.indexOf('\n', at);
    return newline < 0 ? data.size() : newline + 1;
}

// The file with one key set to a spelled value, or removed without one.
QByteArray edited(QByteArray data, const QString& key, const std::optional<QByteArray>& value) {
    const std::vector<Entry> entries = parse(data);
    bool found = false;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->isSection || it->key != key)
            continue;
        found = true;
        if (value)
            data.replace(it->valueStart, it->end - it->valueStart, *value);
        else
            data.remove(it->start, endOfLine(data, it->end) - it->start);
    }
    if (found || !value)
        return data;

    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QString prefix = slash < 0 ? QString() : key.left(slash + 1);
    const QByteArray line = escapedKey(key.mid(prefix.size())) + '=' + *value + '\n';
    // After the last entry of the section's last block, else in a new section at the end.
    qsizetype insertAt = -1;
    bool inBlock = prefix.isEmpty();
    for (const Entry& entry : entries) {
        if (entry.isSection) {
            inBlock = entry.prefix == prefix;
            if (inBlock)
                insertAt = endOfLine(data, entry.end);
        } else if (inBlock) {
            insertAt = endOfLine(data, entry.end);
        }
    }
    if (insertAt < 0 && prefix.isEmpty())
        insertAt = 0;
    if (insertAt >= 0) {
        if (insertAt > 0 && data.at(insertAt - 1) != '\n')
            data.insert(insertAt++, '\n');
        data.insert(insertAt, line);
        return data;
    }
    if (!data.isEmpty() && !data.endsWith('\n'))
        data += '\n';
    if (!data.isEmpty())
        data += '\n';
    const QString section = prefix.chopped(1);
    data += '[' +
            (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0 ? '%' + section.toLatin1()
                                                                                 : escapedKey(section)) +
            "]\n" + line;
    return data;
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

// A text split by the store at unquoted commas, as the line spells it; empty when that spelling
// cannot be known (quotes, escapes, a comment behind it, or a line the store reads otherwise).
std::optional<QString> spelledList(const QSettings& settings, const QString& fullKey,
                                   const QStringList& list) {
    const std::optional<QByteArray> data = readOwnFile(fileNameOf(settings), nullptr);
    if (!data)
        return std::nullopt;
    const std::vector<Entry> entries = parse(*data);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->isSection || it->key != fullKey)
            continue;
        if (it->end < data->size() && data->at(it->end) == ';')
            return std::nullopt;
        const QByteArray raw = data->mid(it->valueStart, it->end - it->valueStart);
        for (const char c : {'"', '\\', '\n', '\r'})
            if (raw.contains(c))
                return std::nullopt;
        QString text = QString::fromUtf8(raw);
        while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
            text.chop(1);
        QStringList pieces = text.split(QLatin1Char(','));
        for (QString& piece : pieces)
            piece = piece.trimmed();
        if (pieces != list)
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

bool isIntegral(int type) {
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
           type == QMetaType::ULongLong;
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
        return !refusal.empty() || !ZORSettingsFile::holdsText(settings, change.key) ||
               text != value.toString();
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
    return "Setting \"" + fullKey.toStdString() + "\" in \"" + QFile::encodeName(fileName).toStdString() +
           "\" cannot be read exactly as written. Please put its value in double quotes.";
}

} // namespace

bool ZORSettingsFile::holdsText(QSettings& settings, const QString& key) {
    if (!settings.contains(key))
        return true;
    const int type = settings.value(key).typeId();
    return type == QMetaType::QString || type == QMetaType::QStringList;
}

QString ZORSettingsFile::text(QSettings& settings, const QString& key, const QString& fallback,
                              std::string* refusal) {
    if (!settings.contains(key))
        return fallback;
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QStringList)
        return value.toString();
    const QString fullKey = prefixOf(settings) + key;
    if (const std::optional<QString> spelled = spelledList(settings, fullKey, value.toStringList()))
        return *spelled;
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

bool ZORSettingsFile::writeOrWarn(QSettings& settings, const std::vector<Change>& changes) {
    const ZORRetVal written = write(settings, changes);
    if (written.isError())
        std::cerr << written.getMessage() << std::endl;
    return !written.isError();
}

bool ZORSettingsFile::setValueOrWarn(QSettings& settings, const QString& key, const QVariant& value) {
    return writeOrWarn(settings, {Change{key, value}});
}

namespace {

using Edits = std::vector<std::pair<QString, std::optional<QByteArray>>>;

ZORRetVal applyEdits(QSettings& settings, const Edits& edits) {
    if (edits.empty())
        return ZORRetVal(0, "True.");
    // Checked again right before the write: the file may have been swapped while the program ran.
    const std::string path = fileNameOf(settings);
    std::string error;
    std::optional<QByteArray> data = readOwnFile(path, &error);
    if (!data)
        return ZORRetVal(-1, error);
    struct stat before {};
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    for (const auto& [key, value] : edits)
        *data = edited(*data, key, value);
    const ZORRetVal written = ZORFile::writeFileAtomic(path, data->toStdString(), true);
    if (written.isError())
        return written;
    // The store reads the file again only when its size or time (in milliseconds) changed.
    struct stat after {};
    const auto millis = [](const struct stat& s) {
        return static_cast<long long>(s.st_mtim.tv_sec) * 1000 + s.st_mtim.tv_nsec / 1000000;
    };
    if (existed && ::lstat(path.c_str(), &after) == 0 && S_ISREG(after.st_mode) &&
        after.st_size == before.st_size && millis(after) <= millis(before)) {
        const long long later = millis(before) + 1;
        const struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT},
                                          {static_cast<time_t>(later / 1000), (later % 1000) * 1000000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    settings.sync();
    return ZORRetVal(0, "True.");
}

} // namespace

ZORRetVal ZORSettingsFile::write(QSettings& settings, const std::vector<Change>& changes) {
    const QString prefix = prefixOf(settings);
    Edits edits;
    for (const Change& change : changes)
        if (differs(settings, change))
            edits.emplace_back(prefix + change.key, change.value
                                                        ? std::optional<QByteArray>(spelling(*change.value))
                                                        : std::nullopt);
    return applyEdits(settings, edits);
}

std::optional<ZORSettingsFile::Spellings> ZORSettingsFile::spellings(QSettings& settings,
                                                                     const QString& group) {
    const std::optional<QByteArray> data = readOwnFile(fileNameOf(settings), nullptr);
    if (!data)
        return std::nullopt;
    const QString prefix = group + QLatin1Char('/');
    Spellings values;
    for (const Entry& entry : parse(*data))
        if (!entry.isSection && entry.key.startsWith(prefix))
            values[entry.key] = data->mid(entry.valueStart, entry.end - entry.valueStart);
    return values;
}

ZORRetVal ZORSettingsFile::restore(QSettings& settings, const QString& group, const Spellings& spelled) {
    const std::optional<Spellings> current = spellings(settings, group);
    if (!current)
        return ZORRetVal(-1, "File \"" + fileNameOf(settings) + "\" cannot be read.");
    Edits edits;
    for (const auto& [key, value] : *current)
        if (!spelled.count(key))
            edits.emplace_back(key, std::nullopt);
    for (const auto& [key, value] : spelled) {
        const auto now = current->find(key);
        if (now == current->end() || now->second != value)
            edits.emplace_back(key, value);
    }
    return applyEdits(settings, edits);
}

} // namespace Hux::Tools
