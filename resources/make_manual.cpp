// Renders the user manual from its Markdown text into the PDF that Help opens, at build time:
//   make_manual <manual.md> <manual.pdf>
// Pictures are taken from beside the text and fitted to the page. A line that would run past the
// page's edge (a long command in a code block) fails the build instead of being cut off in the PDF.
// A code block that a page break would split starts the next page, and so does a heading or a lead-in
// (a paragraph ending with a colon) that would stand alone at a page's foot; a table repeats its header
// row on each page it runs onto, is closed by its rule at the foot of each page it leaves, and never
// splits a row across pages; an option's hyphen never ends a line, and the list under "Contents" gets
// the page of each section it names.
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The widest a picture is drawn, in the document's pixels (96 to the inch): a little less than the
// text width that printing leaves on A4 with its margins of 2 cm.
constexpr int s_maxPictureWidth = 600;

void fail(const QString& text) {
    std::fprintf(stderr, "make_manual: %s\n", qPrintable(text));
}

struct Picture {
    int start = 0;
    int length = 0;
    QTextImageFormat format;
};

// Every picture the text names, loaded from beside it and given a size that fits the page.
bool placePictures(QTextDocument& document, const QString& folder) {
    std::vector<Picture> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                pictures.push_back(
                    {fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    bool allFound = true;
    for (Picture& picture : pictures) {
        const QString name = picture.format.name();
        const QImage image(folder + '/' + name);
        if (image.isNull()) {
            fail(QStringLiteral("picture \"%1\" not found or unreadable in %2").arg(name, folder));
            allFound = false;
            continue;
        }
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
        const double scale =
            image.width() > s_maxPictureWidth ? double(s_maxPictureWidth) / image.width() : 1.0;
        picture.format.setWidth(image.width() * scale);
        picture.format.setHeight(image.height() * scale);
        QTextCursor cursor(&document);
        cursor.setPosition(picture.start);
        cursor.setPosition(picture.start + picture.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
    return allFound;
}

// Tables with room around each cell's text, and one line between cells.
void padTables(QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setCellPadding(3);
            format.setBorderCollapse(true);
            format.setHeaderRowCount(1);
            table->setFormat(format);
        }
}

// A copy laid out as QTextDocument::print lays out a document without pages of its own: margins of
// 2 cm on the writer's page, given in pixels of 96 to the inch and scaled to the writer's resolution.
struct PrintLayout {
    std::unique_ptr<QTextDocument> copy;
    double pageHeight = 0;
    // The margin in the writer's pixels, and where it begins on the right.
    double margin = 0;
    double rightEdge = 0;

    // A child of the document, as print makes it: the pictures are resources of the document, and a
    // copy without them would draw them at a third of their size.
    PrintLayout(QTextDocument& document, QPdfWriter& writer) : copy(document.clone(&document)) {
        copy->documentLayout()->setPaintDevice(&writer);
        const int margin = int(2 / 2.54 * 96);
        QTextFrameFormat frame = copy->rootFrame()->frameFormat();
        frame.setLeftMargin(margin);
        frame.setRightMargin(margin);
        frame.setTopMargin(margin);
        frame.setBottomMargin(margin);
        copy->rootFrame()->setFrameFormat(frame);
        copy->setPageSize(QSizeF(writer.width(), writer.height()));
        pageHeight = writer.height();
        this->margin = margin * writer.logicalDpiX() / 96.0;
        rightEdge = writer.width() - this->margin;
        // The clone lays out only when asked; its page count makes it lay out all of it.
        copy->pageCount();
    }

    QTextBlock block(const QTextBlock& original) const {
        return copy->findBlockByNumber(original.blockNumber());
    }

    // Where a block's line stands, from the top of the first page: its top, or its bottom with `bottom`.
    double y(const QTextBlock& original, int line, bool bottom) const {
        const QTextBlock laid = block(original);
        const QTextLayout* layout = laid.layout();
        double y = copy->documentLayout()->blockBoundingRect(laid).top();
        if (layout && layout->lineCount() > 0) {
            const QTextLine text = layout->lineAt(std::clamp(line, 0, layout->lineCount() - 1));
            y += bottom ? text.y() + text.height() - 1 : text.y();
        }
        return y;
    }

    // The page, from 1, on which a block's line stands: its top, or its bottom with `bottom`.
    int page(const QTextBlock& original, int line, bool bottom) const {
        return int(y(original, line, bottom) / pageHeight) + 1;
    }

    // The page of a block's first line, or of its last line's bottom.
    int page(const QTextBlock& original, bool last) const {
        return last ? page(original, lineCount(original) - 1, true) : page(original, 0, false);
    }

    int lineCount(const QTextBlock& original) const {
        const QTextLayout* layout = block(original).layout();
        return layout ? layout->lineCount() : 0;
    }
};

// No block may reach past the right margin: a line that does not wrap (code) would be cut at the page's
// edge, and a table that such a line widens would be cut too.
bool linesFit(QTextDocument& document, QPdfWriter& writer) {
    const PrintLayout laid(document, writer);
    bool fit = true;
    for (QTextBlock block = laid.copy->begin(); block.isValid(); block = block.next()) {
        // An empty block has nothing to cut; the one that ends a table is placed beyond it.
        if (block.text().isEmpty())
            continue;
        if (laid.copy->documentLayout()->blockBoundingRect(block).right() > laid.rightEdge + 1) {
            fail(QStringLiteral("this line is wider than the page; break it: %1").arg(block.text()));
            fit = false;
        }
    }
    return fit;
}

bool isCode(const QTextBlock& block) {
    return block.blockFormat().hasProperty(QTextFormat::BlockCodeFence);
}

bool isHeading(const QTextBlock& block) {
    return block.blockFormat().headingLevel() > 0;
}

// A block that holds pictures and no text: it shows what the text after it speaks of.
bool isPicture(const QTextBlock& block) {
    bool picture = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (!it.fragment().charFormat().isImageFormat() && !it.fragment().text().trimmed().isEmpty())
            return false;
        picture = picture || it.fragment().charFormat().isImageFormat();
    }
    return picture;
}

// A word joiner after the hyphen that starts an option (`-p`, `-m PASSWORD`), so that a line never
// ends with a lone "-" and the next begins with the letter. It has no glyph, and a PDF reader's text
// and copy give the plain option. Code blocks do not wrap and stay as written.
void joinOptions(QTextDocument& document) {
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])-(?=[A-Za-z])"));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (isCode(block))
            continue;
        std::vector<int> after;
        for (auto it = option.globalMatch(block.text()); it.hasNext();)
            after.push_back(block.position() + int(it.next().capturedEnd()));
        // From the end, so that each insertion leaves the positions before it as they were.
        for (auto it = after.rbegin(); it != after.rend(); ++it) {
            QTextCursor cursor(&document);
            cursor.setPosition(*it);
            // In the text's own font: a monospaced one without the character would take it from a
            // fallback font whose greater height would widen the line's spacing.
            QTextCharFormat format = cursor.charFormat();
            format.setFontFamilies(document.defaultFont().families());
            format.setFontFixedPitch(false);
            cursor.insertText(QString(QChar(0x2060)), format);
        }
    }
}

// A paragraph that ends with a colon leads in to what follows it, a list most often.
bool leadsIn(const QTextBlock& block) {
    return !isCode(block) && !isHeading(block) && !QTextCursor(block).currentTable() &&
           block.text().trimmed().endsWith(QLatin1Char(':')) && block.next().isValid() &&
           !isHeading(block.next());
}

// The end of what must share a page with `first`, as a block and the index of its line, or nothing
// where `first` starts no such group: a code block whole; a heading with the first two lines of the
// paragraph, item or code block after it, or the header row and first row of a table after it; a
// lead-in with the first two lines after it.
std::optional<std::pair<QTextBlock, int>> keptWith(const QTextBlock& first, const PrintLayout& laid) {
    if (isCode(first)) {
        QTextBlock last = first;
        while (last.next().isValid() && isCode(last.next()))
            last = last.next();
        return std::pair(last, laid.lineCount(last) - 1);
    }
    if (leadsIn(first) && !QTextCursor(first.next()).currentTable())
        return std::pair(first.next(), std::min(1, laid.lineCount(first.next()) - 1));
    if (!isHeading(first) || !first.next().isValid())
        return std::nullopt;
    const QTextBlock next = first.next();
    if (QTextTable* table = QTextCursor(next).currentTable()) {
        const QTextTableCell cell = table->cellAt(std::min(1, table->rows() - 1), table->columns() - 1);
        const QTextBlock last = first.document()->findBlock(cell.lastCursorPosition().position());
        return std::pair(last, laid.lineCount(last) - 1);
    }
    if (laid.lineCount(next) >= 2 || !isCode(next) || !isCode(next.next()))
        return std::pair(next, std::min(1, laid.lineCount(next) - 1));
    return std::pair(next.next(), 0);
}

// The bottom of a table's row: the lowest bottom of its cells' last lines.
double rowBottom(QTextTable* table, int row, const PrintLayout& laid) {
    double bottom = 0;
    for (int column = 0; column < table->columns(); ++column) {
        const QTextBlock last = table->cellAt(row, column).lastCursorPosition().block();
        bottom = std::max(bottom, laid.y(last, laid.lineCount(last) - 1, true));
    }
    return bottom;
}

// The row that `first` starts in a table, where a page break falls inside that row or right before it,
// or nothing. Qt lets each cell's lines run on to the next page by themselves, so that a row's later
// lines would stand there beside empty cells; and where Qt carries a table on to the next page between
// two rows, the last row on the page has no rule below it. A first row is kept with its header row, and
// that with the heading above the table; a row taller than a page is left to break.
std::optional<std::pair<QTextTable*, int>> splitRow(const QTextBlock& first, const PrintLayout& laid) {
    QTextTable* table = QTextCursor(first).currentTable();
    if (!table)
        return std::nullopt;
    const QTextTableCell cell = table->cellAt(first.position());
    if (cell.column() != 0 || cell.row() <= table->format().headerRowCount() ||
        cell.firstCursorPosition().block() != first)
        return std::nullopt;
    double top = laid.y(first, 0, false);
    for (int column = 0; column < table->columns(); ++column)
        top =
            std::min(top, laid.y(table->cellAt(cell.row(), column).firstCursorPosition().block(), 0, false));
    const double bottom = rowBottom(table, cell.row(), laid);
    const int page = int(top / laid.pageHeight);
    if (page != int(rowBottom(table, cell.row() - 1, laid) / laid.pageHeight))
        return std::pair(table, cell.row());
    if (page == int(bottom / laid.pageHeight) || bottom - top > laid.pageHeight - 2 * laid.margin)
        return std::nullopt;
    return std::pair(table, cell.row());
}

// The table is cut before the row: the rows from it on go into a table of their own that starts the next
// page, with a copy of the header rows, and the rows before it end with the table's rule.
void startANewPageAt(QTextTable* table, int row) {
    const int headers = table->format().headerRowCount();
    const int rows = table->rows();
    const int columns = table->columns();
    QTextCursor after = table->lastCursorPosition();
    after.movePosition(QTextCursor::NextBlock);
    QTextTableFormat format = table->format();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextTable* rest = after.insertTable(headers + rows - row, columns, format);
    for (int from = 0; from < rows; ++from) {
        if (from >= headers && from < row)
            continue;
        const int to = from < headers ? from : headers + from - row;
        for (int column = 0; column < columns; ++column) {
            const QTextTableCell source = table->cellAt(from, column);
            QTextCursor text = source.firstCursorPosition();
            text.setPosition(source.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QTextTableCell target = rest->cellAt(to, column);
            target.setFormat(source.format());
            target.firstCursorPosition().insertFragment(text.selection());
        }
    }
    table->removeRows(row, rows - row);
}

// Where a page break would fall inside a code block, or between a heading or a lead-in and the first
// lines of what it heads, the block, heading or lead-in starts the next page instead, with any heading
// right above it and the picture right below such a heading: no command is cut in two by a page break and the
// page number between its halves, and no heading or lead-in stands alone at a page's foot. One moved block
// moves the ones after it: the text is laid out again after each, and the first split in the text is mended
// first, so that what was mended stays so. A group taller than a page is left to break.
void keepTogether(QTextDocument& document, QPdfWriter& writer) {
    for (bool moved = true; moved;) {
        moved = false;
        const PrintLayout laid(document, writer);
        for (QTextBlock first = document.begin(); first.isValid() && !moved; first = first.next()) {
            if (const auto split = splitRow(first, laid)) {
                startANewPageAt(split->first, split->second);
                moved = true;
                break;
            }
            const auto end = keptWith(first, laid);
            if (!end)
                continue;
            const QTextBlock group = first;
            // A code block is one group, never also a group from its second line on.
            if (isCode(first))
                first = end->first;
            if (laid.page(group, 0, false) == laid.page(end->first, end->second, true))
                continue;
            QTextBlock start = group;
            // A picture right below a heading goes with it.
            const auto headed = [](const QTextBlock& block) {
                return isHeading(block) ||
                       (isPicture(block) && block.previous().isValid() && isHeading(block.previous()));
            };
            while (start.previous().isValid() && headed(start.previous()))
                start = start.previous();
            QTextBlockFormat format = start.blockFormat();
            if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            QTextCursor(start).setBlockFormat(format);
            moved = true;
        }
    }
}

// The list under the heading "Contents" names sections: each entry gets the page on which its
// section's heading stands, flush with the right margin. An entry that names no section fails.
bool numberContents(QTextDocument& document, QPdfWriter& writer) {
    std::vector<QTextBlock> entries;
    std::vector<QTextBlock> headings;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 2 && block.text() != QStringLiteral("Contents"))
            headings.push_back(block);
        if (block.blockFormat().headingLevel() == 2 && block.text() == QStringLiteral("Contents"))
            for (QTextBlock entry = block.next(); entry.isValid() && entry.textList(); entry = entry.next())
                entries.push_back(entry);
    }
    const PrintLayout laid(document, writer);
    bool named = true;
    for (const QTextBlock& entry : entries) {
        const auto section = std::find_if(headings.begin(), headings.end(), [&](const QTextBlock& heading) {
            return heading.text() == entry.text();
        });
        if (section == headings.end()) {
            fail(QStringLiteral("the contents name a section that the text does not have: %1")
                     .arg(entry.text()));
            named = false;
            continue;
        }
        // A right tab at the line's end, less room for a number: Qt breaks the line where the number,
        // placed after the tab, would pass the end. Tabs are given in pixels of 96 to the inch.
        const QTextLine line = laid.block(entry).layout()->lineAt(0);
        const QFontMetricsF metrics(entry.charFormat().font(), &writer);
        const double tab =
            (line.width() - metrics.horizontalAdvance(QStringLiteral("000"))) * 96.0 / writer.logicalDpiX();
        QTextBlockFormat format = entry.blockFormat();
        format.setTabPositions({QTextOption::Tab(tab, QTextOption::RightTab)});
        QTextCursor cursor(entry);
        cursor.setBlockFormat(format);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(QStringLiteral("\t") + QString::number(laid.page(*section, false)));
    }
    return named;
}

// Draws the laid-out copy page by page, with each page's number in the bottom margin at its right, as
// QTextDocument::print does. Drawn from the very layout that was measured, so that what was kept on one
// page stays there.
void drawPages(const PrintLayout& laid, QPdfWriter& writer, const QFont& font) {
    QPainter painter(&writer);
    const QFontMetricsF metrics(font, &writer);
    const int pages = laid.copy->pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        const QRectF view(0, page * laid.pageHeight, writer.width(), laid.pageHeight);
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        laid.copy->documentLayout()->draw(&painter, context);
        painter.restore();
        const QString number = QString::number(page + 1);
        painter.setFont(font);
        painter.drawText(
            QPointF(writer.width() - laid.margin - metrics.horizontalAdvance(number),
                    laid.pageHeight - laid.margin + metrics.ascent() + 5 * writer.logicalDpiY() / 72.0),
            number);
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        fail(QStringLiteral("usage: make_manual <manual.md> <manual.pdf>"));
        return 2;
    }
    const QFileInfo source(QString::fromLocal8Bit(argv[1]));
    const QString target = QString::fromLocal8Bit(argv[2]);
    QFile input(source.filePath());
    if (!input.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(source.filePath(), input.errorString()));
        return 1;
    }

    QTextDocument document;
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setMarkdown(QString::fromUtf8(input.readAll()), QTextDocument::MarkdownDialectGitHub);
    if (!placePictures(document, source.absolutePath()))
        return 1;
    padTables(document);
    joinOptions(document);
    // Any letter spacing turns ligatures off, so that a reader's search and copy find "file" as typed,
    // not the single glyph of "fi"; Qt keeps spacings of 1/64 pixel and more, and this one is unseen.
    QTextCursor whole(&document);
    whole.select(QTextCursor::Document);
    QTextCharFormat spacing;
    spacing.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    spacing.setFontLetterSpacing(0.05);
    whole.mergeCharFormat(spacing);

    // Written beside the target and renamed into place, so that an interrupted build leaves no half PDF
    // where the program looks for it.
    const QString partial = target + QStringLiteral(".partial");
    {
        QPdfWriter writer(partial);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(QFileInfo(target).completeBaseName());
        writer.setCreator(QStringLiteral("make_manual"));
        if (!linesFit(document, writer)) {
            fail(QStringLiteral("in %1").arg(source.filePath()));
            return 1;
        }
        keepTogether(document, writer);
        if (!numberContents(document, writer)) {
            fail(QStringLiteral("in %1").arg(source.filePath()));
            return 1;
        }
        drawPages(PrintLayout(document, writer), writer, document.defaultFont());
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        fail(QStringLiteral("cannot write %1").arg(target));
        QFile::remove(partial);
        return 1;
    }
    return 0;
}
