#include "tests/support/PdfText.h"

#include "tests/support/TestSupport.h"

#include <QRegularExpression>

namespace TestSupport {

std::optional<QStringList> pdfPages(const QString& pdf, QString* problem, const QStringList& options) {
    if (!haveProgram(QStringLiteral("pdftotext"))) {
        *problem = QStringLiteral("pdftotext (Debian: poppler-utils) is not installed");
        return std::nullopt;
    }
    const CommandResult extracted =
        runCommand(QStringLiteral("pdftotext"), QStringList(options) << pdf << QStringLiteral("-"));
    if (extracted.exitCode != 0) {
        *problem =
            QStringLiteral("pdftotext failed on %1: %2").arg(pdf, QString::fromStdString(extracted.err));
        return std::nullopt;
    }
    // Each page ends with a form feed, the last one too.
    QStringList pages = QString::fromStdString(extracted.out).split(QLatin1Char('\f'));
    if (pages.size() > 1 && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

std::optional<QString> pdfText(const QString& pdf, QString* problem) {
    const std::optional<QStringList> pages = pdfPages(pdf, problem);
    if (!pages)
        return std::nullopt;
    return evenedOut(pages->join(QLatin1Char('\f')) + QLatin1Char('\f'));
}

QString evenedOut(const QString& text) {
    static const QRegularExpression pageNumber(QStringLiteral("\\n\\d+\\n*\\f"));
    static const QRegularExpression brokenLine(QStringLiteral("\\\\[ \\t]*\\r?\\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString evened = text.normalized(QString::NormalizationForm_KC);
    // A line break stays where the page broke, so that a command continued with "\\" across pages
    // joins like one continued on the same page.
    evened.replace(pageNumber, QStringLiteral("\n"));
    evened.replace(brokenLine, QStringLiteral(" "));
    evened.replace(blanks, QStringLiteral(" "));
    return evened.trimmed();
}

} // namespace TestSupport
