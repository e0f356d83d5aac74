#include "tests/support/PdfText.h"

#include "tests/support/TestSupport.h"

#include <QRegularExpression>

namespace TestSupport {

std::optional<QString> pdfText(const QString& pdf, QString* problem) {
    if (!haveProgram(QStringLiteral("pdftotext"))) {
        *problem = QStringLiteral("pdftotext (Debian: poppler-utils) is not installed");
        return std::nullopt;
    }
    const CommandResult extracted = runCommand(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (extracted.exitCode != 0) {
        *problem =
            QStringLiteral("pdftotext failed on %1: %2").arg(pdf, QString::fromStdString(extracted.err));
        return std::nullopt;
    }
    return evenedOut(QString::fromStdString(extracted.out));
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
