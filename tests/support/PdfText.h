#pragma once

// What a PDF reader makes of a PDF's text: pdftotext's extraction, evened out so that a sentence or a
// command of the source can be looked for whole across line ends, page breaks and code lines broken
// with a trailing backslash.
#include <QString>
#include <QStringList>
#include <optional>

namespace TestSupport {

// The PDF's text, evened out; nothing when pdftotext is not installed or fails (why, in `problem`).
std::optional<QString> pdfText(const QString& pdf, QString* problem);

// The text of each page as pdftotext extracts it, line by line, not evened out. With "-raw" among the
// options, in the order the text was drawn, and a hyphen that ends a line kept there instead of being
// taken for a word's break.
std::optional<QStringList> pdfPages(const QString& pdf, QString* problem, const QStringList& options = {});

// Blanks of any kind as one space, a backslash that breaks a line and the page numbers between pages
// taken out, ligatures and other compatibility characters as their plain letters.
QString evenedOut(const QString& text);

} // namespace TestSupport
