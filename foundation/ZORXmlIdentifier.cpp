#include "foundation/ZORXmlIdentifier.h"

#include "foundation/ZORException.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlParser.h"

#include <QString>
#include <QStringDecoder>

namespace Hux::Tools {

namespace {

// A root element stands near the top; a file is never read further than this to find it.
constexpr std::int64_t s_probeSize = 8 * 1024;

// The prefix as text: a byte order mark or the leading '<' tells UTF-16 and UTF-32 apart from UTF-8.
QString decodePrefix(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(view, char16_t('<'));
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(view);
}

bool isBlank(QChar c) {
    return c.isSpace();
}

} // namespace

ZORXmlIdentifier::ZORXmlIdentifier(const std::string& fileName) {
    std::string bytes;
    std::string error;
    if (!ZORXmlParser::readRegularFile(fileName, s_probeSize, &bytes, &error)) {
        if (ZORString::startsWith(error, "Failed to open", true))
            throwError("Opening file \"" + fileName + "\" in read-only mode failed.");
        throwError(error);
    }
    const QString text = decodePrefix(bytes);

    QString word;
    bool found = false;
    qsizetype at = 0;
    while (!found && at < text.size()) {
        if (text[at++] != QLatin1Char('<'))
            continue;
        // The word after '<': leading blanks skipped, up to the next blank.
        while (at < text.size() && isBlank(text[at]))
            ++at;
        const qsizetype start = at;
        while (at < text.size() && !isBlank(text[at]))
            ++at;
        word = text.mid(start, at - start);
        if (word.isEmpty() || word.startsWith(QLatin1Char('?')) || word.startsWith(QLatin1Char('!')))
            continue;
        found = true;
    }
    if (!found)
        throwError("Parsing file \"" + fileName + "\" failed. Error: Root node not found.");

    const qsizetype colon = word.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && colon != word.size() - 1)
        word = word.mid(colon + 1);
    const qsizetype close = word.lastIndexOf(QLatin1Char('>'));
    if (close >= 0)
        word = word.left(close);
    m_rootName = word.toStdString();
    m_rootNameLower = ZORString::toLower(m_rootName);
}

} // namespace Hux::Tools
