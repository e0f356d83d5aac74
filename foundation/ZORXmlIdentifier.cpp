#include "foundation/ZORXmlIdentifier.h"

#include "foundation/ZORException.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlParser.h"

#include <QFile>
#include <QTextStream>

namespace Hux::Tools {

ZORXmlIdentifier::ZORXmlIdentifier(const std::string& fileName) {
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throwError("Opening file \"" + fileName + "\" in read-only mode failed.");
    QTextStream stream(&file);
    QString word;
    bool found = false;
    // A root element stands near the top; a file without one is not scanned past the parser's limit.
    qint64 scanned = 0;
    while (!stream.atEnd() && !found && scanned++ < ZORXmlParser::s_maxFileSize) {
        QChar c;
        stream >> c;
        if (c != QLatin1Char('<'))
            continue;
        word.clear();
        stream >> word;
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
