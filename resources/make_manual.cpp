// Renders the user manual from its Markdown text into the PDF that Help opens, at build time:
//   make_manual <manual.md> <manual.pdf>
// Pictures are taken from beside the text and fitted to the page. A line that would run past the
// page's edge (a long command in a code block) fails the build instead of being cut off in the PDF.
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <cstdio>
#include <memory>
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
            table->setFormat(format);
        }
}

// Laid out as QTextDocument::print lays out a document without pages of its own (margins of 2 cm on
// the writer's page), no block may reach past the right margin: a line that does not wrap (code) would
// be cut at the page's edge, and a table that such a line widens would be cut too.
bool linesFit(const QTextDocument& document, QPdfWriter& writer) {
    const std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&writer);
    const int margin = int(2 / 2.54 * 96);
    QTextFrameFormat frame = copy->rootFrame()->frameFormat();
    frame.setLeftMargin(margin);
    frame.setRightMargin(margin);
    frame.setTopMargin(margin);
    frame.setBottomMargin(margin);
    copy->rootFrame()->setFrameFormat(frame);
    copy->setPageSize(QSizeF(writer.width(), writer.height()));
    // The margins are given in pixels of 96 to the inch and scaled to the writer's resolution.
    const double rightEdge = writer.width() - margin * writer.logicalDpiX() / 96.0;
    bool fit = true;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        // An empty block has nothing to cut; the one that ends a table is placed beyond it.
        if (block.text().isEmpty())
            continue;
        if (copy->documentLayout()->blockBoundingRect(block).right() > rightEdge + 1) {
            fail(QStringLiteral("this line is wider than the page; break it: %1").arg(block.text()));
            fit = false;
        }
    }
    return fit;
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
        document.print(&writer);
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        fail(QStringLiteral("cannot write %1").arg(target));
        QFile::remove(partial);
        return 1;
    }
    return 0;
}
