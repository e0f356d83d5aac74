// The user manual as the build ships it: a PDF in the folder "doc" beside the program's folder, in
// whose text, as a PDF reader extracts it, the manual's headings and the README's example commands and
// exit codes stand; its renderer, which refuses what would spoil a page; and F1 in the real program's
// window, which opens it without a message box, also from where the install step puts the program.
#include "kdm/DCSApplicationConstants.h"
#include "tests/app/EndToEndFixture.h"
#include "tests/support/PdfText.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString sourceText(const char* name) {
    return readText(QStringLiteral(KDM_SOURCE_DIR "/") + QLatin1String(name));
}

// The lines of a Markdown text that start with "#", outside its code blocks, without their marks: all
// of them, or those of one level ("##" is 2).
QStringList headings(const QString& markdown, int level = 0) {
    QStringList found;
    bool inCode = false;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("```")))
            inCode = !inCode;
        else if (!inCode && line.startsWith(QLatin1Char('#')) &&
                 (level == 0 || line.section(QLatin1Char(' '), 0, 0) == QString(level, QLatin1Char('#'))))
            found << line.section(QLatin1Char(' '), 1).trimmed();
    }
    return found;
}

// The text of each code block of a Markdown text, evened out as a PDF's text is.
QStringList codeBlocks(const QString& markdown) {
    QStringList blocks;
    std::optional<QString> block;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("```"))) {
            if (block)
                blocks << TestSupport::evenedOut(*block);
            block = block ? std::nullopt : std::optional<QString>(QString());
        } else if (block) {
            *block += line + QLatin1Char('\n');
        }
    }
    return blocks;
}

// The commands in a Markdown text's code blocks that start the program as the build leaves it, each
// with the lines it was broken into joined.
QStringList exampleCommands(const QString& markdown) {
    QStringList commands;
    bool inCode = false;
    bool continued = false;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("```"))) {
            inCode = !inCode;
            continued = false;
        } else if (inCode &&
                   (continued || line.startsWith(QStringLiteral("build/app/kelvora-kdm-vozururar ")))) {
            if (continued)
                commands.last() += QLatin1Char('\n') + line;
            else
                commands << line;
            continued = line.endsWith(QLatin1Char('\\'));
        }
    }
    for (QString& command : commands)
        command = TestSupport::evenedOut(command);
    return commands;
}

// The rows of the README's table of exit codes: what each code means, as plain text.
QStringList exitCodeMeanings(const QString& readme) {
    const QString section =
        readme.section(QStringLiteral("\n## Exit codes"), 1).section(QStringLiteral("\n## "), 0, 0);
    static const QRegularExpression row(QStringLiteral("^\\|\\s*(\\d+)\\s*\\|\\s*(.+?)\\s*\\|\\s*$"),
                                        QRegularExpression::MultilineOption);
    QStringList meanings;
    for (auto it = row.globalMatch(section); it.hasNext();)
        meanings << TestSupport::evenedOut(it.next().captured(2).remove(QLatin1Char('`')));
    return meanings;
}

// The text of each paragraph or item of a Markdown text that ends with a colon, outside its code
// blocks, without its marks and evened out as a PDF's text is: a lead-in to what follows it.
QStringList leadIns(const QString& markdown) {
    QStringList found;
    QString paragraph;
    bool inCode = false;
    const auto end = [&] {
        const QString text = TestSupport::evenedOut(paragraph);
        if (text.endsWith(QLatin1Char(':')))
            found << text;
        paragraph.clear();
    };
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("```")))
            inCode = !inCode;
        if (inCode || line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char('|')) || line.startsWith(QStringLiteral("- ")))
            end();
        if (!inCode && !line.trimmed().startsWith(QStringLiteral("```")) &&
            !line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1Char('|')))
            paragraph += QString(line).remove(QLatin1Char('`')).remove(QLatin1Char('*')) + QLatin1Char(' ');
    }
    end();
    return found;
}

// A page's lines as a reader sees them: without blank lines and without the page's number at its foot.
QStringList pageLines(const QString& page) {
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    QStringList lines;
    for (const QString& line : page.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    if (!lines.isEmpty() && number.match(lines.last()).hasMatch())
        lines.removeLast();
    return lines;
}

// A Markdown table: the first cell of its header row and of each other row, as plain text, and the last
// two words of each other row.
struct Table {
    QString header;
    QStringList rows;
    QStringList ends;
};

std::vector<Table> tables(const QString& markdown) {
    static const QRegularExpression rule(QStringLiteral("^\\|(\\s*:?-+:?\\s*\\|)+\\s*$"));
    const auto firstCell = [](const QString& row) {
        return row.section(QLatin1Char('|'), 1, 1).remove(QLatin1Char('`')).trimmed();
    };
    std::vector<Table> found;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (qsizetype at = 1; at < lines.size(); ++at) {
        if (!rule.match(lines[at]).hasMatch())
            continue;
        Table table{firstCell(lines[at - 1]), {}};
        for (qsizetype row = at + 1; row < lines.size() && lines[row].startsWith(QLatin1Char('|')); ++row) {
            table.rows << firstCell(lines[row]);
            const QStringList words =
                lines[row].section(QLatin1Char('|'), -2, -2).remove(QLatin1Char('`')).simplified().split(' ');
            table.ends << words.mid(std::max<qsizetype>(0, words.size() - 2)).join(' ');
        }
        found.push_back(table);
    }
    return found;
}

// Whether the lowest thing drawn on a page of the PDF (from 1), above the bottom margin of 2 cm where
// the page's number stands, is a line of an inch or more: the rule that closes a table, where a row's
// lowest pixels are those of its letters and of the upright lines between its cells.
std::optional<bool> endsWithARule(const QString& pdf, qsizetype page, QString* problem) {
    constexpr int dpi = 50;
    const QString number = QString::number(page);
    const TestSupport::CommandResult drawn = TestSupport::runCommand(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), number,
         QStringLiteral("-l"), number, QStringLiteral("-png"), pdf});
    QImage image;
    if (drawn.exitCode != 0 || !image.loadFromData(QByteArray::fromStdString(drawn.out), "PNG")) {
        *problem = QStringLiteral("pdftoppm could not draw page %1 of %2: %3")
                       .arg(number, pdf, QString::fromStdString(drawn.err));
        return std::nullopt;
    }
    for (int y = image.height() - qRound(2 / 2.54 * dpi) - 1; y >= 0; --y) {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = qGray(image.pixel(x, y)) < 224 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest > 0)
            return longest >= dpi;
    }
    return false;
}

// What a page break split in the PDF rendered from a Markdown text: a code block that no page holds
// whole, a page that ends with a heading, a page on which rows of a table stand without its header row
// above them, a table's row that ends on another page than the one it starts on, a page that a table runs
// on from without the rule that closes it there, and a line that ends with
// the hyphen of an option (in the order the text was drawn, where the reader's extraction does not take it
// for a word's break and drop it).
QStringList splitByPageBreaks(const QString& markdown, const QString& pdf) {
    QString problem;
    const std::optional<QStringList> pages = TestSupport::pdfPages(pdf, &problem);
    const std::optional<QStringList> drawn = TestSupport::pdfPages(pdf, &problem, {QStringLiteral("-raw")});
    if (!pages || !drawn)
        return {problem};
    QStringList split;
    for (const QString& block : codeBlocks(markdown))
        if (std::none_of(pages->begin(), pages->end(),
                         [&](const QString& page) { return TestSupport::evenedOut(page).contains(block); }))
            split << QStringLiteral("a code block split by a page break or missing: ") + block;
    const QStringList all = headings(markdown);
    const QStringList leads = leadIns(markdown);
    // A reader's extraction may join a row's cells on one line.
    const auto startsRow = [](const QString& line, const QString& cell) {
        return line == cell || line.startsWith(cell + QLatin1Char(' '));
    };
    const std::vector<Table> allTables = tables(markdown);
    for (qsizetype page = 0; page < pages->size(); ++page) {
        const QStringList lines = pageLines(pages->at(page));
        if (page + 1 < pages->size() && !lines.isEmpty() && all.contains(lines.last()))
            split << QStringLiteral("page %1 ends with the heading %2").arg(page + 1).arg(lines.last());
        if (page + 1 < pages->size() && !lines.isEmpty() && lines.last().endsWith(QLatin1Char(':'))) {
            const QString last = TestSupport::evenedOut(QString(lines.last()).remove(QChar(0x2060)));
            if (std::any_of(leads.begin(), leads.end(),
                            [&](const QString& lead) { return lead.endsWith(last); }))
                split << QStringLiteral("page %1 ends with the lead-in %2").arg(page + 1).arg(lines.last());
        }
        for (const Table& table : allTables) {
            const auto row = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
                return std::any_of(table.rows.begin(), table.rows.end(),
                                   [&](const QString& cell) { return startsRow(line, cell); });
            });
            if (row != lines.end() && std::none_of(lines.begin(), row, [&](const QString& line) {
                    return startsRow(line, table.header);
                }))
                split << QStringLiteral("page %1 goes on with a table's row %2 without its header row %3")
                             .arg(page + 1)
                             .arg(*row, table.header);
            const auto holdsARow = [&](qsizetype onPage) {
                const QStringList its = pageLines(pages->at(onPage));
                return std::any_of(its.begin(), its.end(), [&](const QString& line) {
                    return std::any_of(table.rows.begin(), table.rows.end(),
                                       [&](const QString& cell) { return startsRow(line, cell); });
                });
            };
            if (row != lines.end() && page + 1 < pages->size() && holdsARow(page + 1)) {
                const std::optional<bool> ruled = endsWithARule(pdf, page + 1, &problem);
                if (!ruled)
                    split << problem;
                else if (!*ruled)
                    split << QStringLiteral("page %1 ends inside a table without a rule below its last row")
                                 .arg(page + 1);
            }
            for (qsizetype row = 0; row < table.rows.size(); ++row)
                if (std::any_of(lines.begin(), lines.end(),
                                [&](const QString& line) { return startsRow(line, table.rows[row]); }) &&
                    !TestSupport::evenedOut(pages->at(page)).contains(table.ends[row]))
                    split << QStringLiteral("page %1 holds the start of a table's row %2 but not its end %3")
                                 .arg(page + 1)
                                 .arg(table.rows[row], table.ends[row]);
        }
    }
    static const QRegularExpression loneHyphen(QStringLiteral("(^|[^\\w-])-$"));
    for (qsizetype page = 0; page < drawn->size(); ++page)
        for (const QString& line : pageLines(drawn->at(page)))
            if (loneHyphen.match(line).hasMatch())
                split << QStringLiteral("page %1 has a line ending with an option's hyphen: %2")
                             .arg(page + 1)
                             .arg(line);
    return split;
}

TEST(Manual, IsAPdfWhereTheProgramOpensIt) {
    // The program's own rule: its folder, "/../doc/" and the manual's file name.
    const QString opened =
        QFileInfo(QStringLiteral(KDM_PROGRAM)).absolutePath() + "/../doc/" + ZAzuvUdi::s_strManualFileName;
    QFile manual(opened);
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly)) << "no manual at " << opened.toStdString();
    const QByteArray bytes = manual.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(16).toStdString();
    EXPECT_TRUE(bytes.right(32).contains("%%EOF"));
    EXPECT_EQ(QFileInfo(opened).canonicalFilePath(),
              QFileInfo(QStringLiteral(KDM_USER_MANUAL)).canonicalFilePath());
}

class ManualText : public ::testing::Test {
protected:
    void SetUp() override {
        static QString problem;
        static const std::optional<QStringList> pages =
            TestSupport::pdfPages(QStringLiteral(KDM_USER_MANUAL), &problem);
        if (!pages)
            GTEST_SKIP() << problem.toStdString();
        m_pages = *pages;
        m_text = TestSupport::evenedOut(m_pages.join(QLatin1Char('\f')) + QLatin1Char('\f'));
    }

    // The last page on which a line holds the text alone (a heading stands there, after the contents
    // list that names it), from 1; 0 where none does.
    int lastPageWithLine(const QString& text) const {
        for (qsizetype page = m_pages.size(); page > 0; --page)
            if (m_pages[page - 1].split(QLatin1Char('\n')).contains(text))
                return int(page);
        return 0;
    }

    void expectInManual(const QStringList& texts, const char* what) const {
        for (const QString& text : texts)
            EXPECT_TRUE(m_text.contains(text)) << what << " not in the manual: " << text.toStdString();
    }

    QStringList m_pages;
    QString m_text;
};

TEST_F(ManualText, HoldsEveryHeadingOfItsSource) {
    const QStringList all = headings(sourceText("docs/manual.md"));
    ASSERT_GE(all.size(), 10) << "docs/manual.md has lost its headings";
    expectInManual(all, "heading");
}

TEST_F(ManualText, HoldsTheExampleCommandsAndTheExitCodesOfTheReadme) {
    const QString readme = sourceText("README.md");
    const QStringList commands = exampleCommands(readme);
    ASSERT_EQ(commands.size(), 2) << "the README shows a command for a digest and one for a distribution KDM";
    EXPECT_TRUE(commands[0].contains(QStringLiteral(".dcpdig"))) << commands[0].toStdString();
    EXPECT_TRUE(commands[1].contains(QStringLiteral(" -m "))) << commands[1].toStdString();
    expectInManual(commands, "the README's command");
    EXPECT_EQ(exampleCommands(sourceText("docs/manual.md")), commands);

    const QStringList meanings = exitCodeMeanings(readme);
    ASSERT_EQ(meanings.size(), 3) << "the README's table of exit codes has a row for 0, 1 and 2";
    expectInManual(meanings, "the README's exit code");
}

// Its first page lists its sections, each with the page on which it starts.
TEST_F(ManualText, OpensWithTheContentsOfItsSectionsAndTheirPages) {
    QStringList sections = headings(sourceText("docs/manual.md"), 2);
    ASSERT_TRUE(sections.removeOne(QStringLiteral("Contents"))) << "docs/manual.md has no contents list";
    QString contents = QStringLiteral("Contents");
    for (const QString& section : sections) {
        const int page = lastPageWithLine(section);
        EXPECT_GT(page, 0) << "no page starts the section " << section.toStdString();
        contents += QLatin1Char(' ') + section + QLatin1Char(' ') + QString::number(page);
    }
    EXPECT_TRUE(TestSupport::evenedOut(m_pages.value(0)).contains(contents))
        << "expected on the first page: " << contents.toStdString();
}

// A command is never cut in two by a page break: each code block stands whole on one page.
TEST_F(ManualText, KeepsEveryCodeBlockOnOnePage) {
    const QStringList blocks = codeBlocks(sourceText("docs/manual.md"));
    ASSERT_GE(blocks.size(), 4) << "docs/manual.md has lost its code blocks";
    for (const QString& block : blocks) {
        const bool whole = std::any_of(m_pages.begin(), m_pages.end(), [&](const QString& page) {
            return TestSupport::evenedOut(page).contains(block);
        });
        EXPECT_TRUE(whole) << "split by a page break or missing: " << block.toStdString();
    }
}

// No page ends with a heading, a table that runs onto the next page starts there with its header row,
// and an option such as -p is never broken between two lines.
TEST_F(ManualText, KeepsTogetherWhatAPageBreakWouldSplit) {
    const QString markdown = sourceText("docs/manual.md");
    ASSERT_FALSE(tables(markdown).empty()) << "docs/manual.md has lost its table of options";
    const QStringList split = splitByPageBreaks(markdown, QStringLiteral(KDM_USER_MANUAL));
    EXPECT_TRUE(split.isEmpty()) << split.join(QLatin1Char('\n')).toStdString();
}

// The renderer fails the build, leaving no PDF, where the manual would show a cut line, a picture
// that is not there or a contents entry without a page; a text whose picture is wider than the page
// renders.
TEST(MakeManual, RefusesWhatWouldSpoilAPageAndFitsWidePictures) {
    const TestSupport::TempDir dir;
    QImage wide(1600, 300, QImage::Format_RGB32);
    wide.fill(Qt::darkGray);
    ASSERT_TRUE(wide.save(QString::fromStdString(dir.file("wide.png"))));
    TestSupport::writeFile(dir.file("broken.png"), "no picture");
    const struct Case {
        const char* name;
        std::string markdown;
        std::string refusal;
    } cases[] = {
        {"a wide picture", "# Title\n\n![The window](wide.png)\n\nText below it.\n", ""},
        {"a code line wider than the page",
         "Text.\n\n```\nbuild/app/kelvora-kdm-vozururar " + std::string(120, 'x') + "\n```\n",
         "wider than the page"},
        {"a missing picture", "![Gone](pictures/gone.png)\n", "pictures/gone.png"},
        {"a contents entry that names no section", "## Contents\n\n- Usage\n\n## Use\n\nText.\n",
         "the contents name a section that the text does not have: Usage"},
        {"a picture that is none", "![Broken](broken.png)\n", "broken.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("manual.md");
        const std::string target = dir.file("Manual.pdf");
        QFile::remove(QString::fromStdString(target));
        TestSupport::writeFile(source, c.markdown);
        const auto made =
            TestSupport::runCommand(QStringLiteral(KDM_MAKE_MANUAL),
                                    {QString::fromStdString(source), QString::fromStdString(target)});
        if (c.refusal.empty()) {
            EXPECT_EQ(made.exitCode, 0) << made.err;
            EXPECT_EQ(TestSupport::readFile(target).substr(0, 5), "%PDF-");
        } else {
            EXPECT_EQ(made.exitCode, 1);
            EXPECT_NE(made.err.find(c.refusal), std::string::npos) << made.err;
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target + ".partial")));
    }
}

// On pages made to split them: a picture fills most of a page, so that what follows it meets the page's
// foot, and a word of a growing length moves an option along the line's end. The renderer keeps each
// code block on one page and each heading with the first lines it heads, repeats a table's header row
// on the page it goes on to, and never breaks an option; a reader's copy still gives the plain option.
TEST(MakeManual, KeepsTogetherWhatAPageBreakWouldSplit) {
    const TestSupport::TempDir dir;
    for (const auto& [name, height] : {std::pair("tall.png", 700), std::pair("half.png", 500)}) {
        QImage picture(600, height, QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        ASSERT_TRUE(picture.save(QString::fromStdString(dir.file(name))));
    }
    std::string code = "```\n";
    std::string table = "| option | meaning |\n| --- | --- |\n";
    // Rows of two to five lines, several of which the pages' feet meet.
    std::string tallRows = table;
    std::string options;
    for (int line = 1; line <= 30; ++line) {
        code += "kelvora-kdm-vozururar -d step" + std::to_string(line) + ".dcpdig\n";
        table += "| row " + std::to_string(line) + " | what row " + std::to_string(line) + " means |\n";
        tallRows += "| row " + std::to_string(line) + " | what row " + std::to_string(line) + " means";
        for (int more = 0; more <= line % 4; ++more)
            tallRows += ", and what more it means, and what else it means, and what all that means";
        tallRows += " until end" + std::to_string(line) + " |\n";
    }
    code += "```\n";
    // Lead-ins of one and two lines and the items of one to four lines they lead in to, several of which
    // the pages' feet meet.
    std::string leadInText = "![Filler](tall.png)\n\n";
    for (int lead = 1; lead <= 60; ++lead) {
        leadInText += (lead % 3 ? "" : std::string(130, 'i') + " ") + "what lead " + std::to_string(lead) +
                      " leads in to:\n\n- item " + std::to_string(lead);
        for (int more = 0; more < lead % 4 * 6; ++more)
            leadInText += ", and what more it means";
        leadInText += "\n\n";
    }
    // A run of narrow letters, one more each time, so that some line ends where the option starts.
    for (int width = 90; width <= 190; ++width)
        options += std::string(width, 'i') + " `-p` follows.\n\n";
    const struct Case {
        const char* name;
        std::string markdown;
    } cases[] = {
        {"a code block", "![Filler](tall.png)\n\n" + code},
        {"a heading", "![Filler](tall.png)\n\n## The heading\n\n![Headed](half.png)\n\nText.\n"},
        {"lead-ins", leadInText},
        {"a table", "![Filler](tall.png)\n\n" + table},
        {"a table's rows of several lines", "![Filler](tall.png)\n\n" + tallRows},
        {"options at the ends of lines", options},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("manual.md");
        const QString target = QString::fromStdString(dir.file("Manual.pdf"));
        TestSupport::writeFile(source, c.markdown);
        const auto made = TestSupport::runCommand(QStringLiteral(KDM_MAKE_MANUAL),
                                                  {QString::fromStdString(source), target});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        QString problem;
        const std::optional<QStringList> pages = TestSupport::pdfPages(target, &problem);
        if (!pages)
            GTEST_SKIP() << problem.toStdString();
        EXPECT_GE(pages->size(), 2) << "the case meets no page's foot";
        const QStringList split = splitByPageBreaks(QString::fromStdString(c.markdown), target);
        EXPECT_TRUE(split.isEmpty()) << split.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(
            TestSupport::evenedOut(pages->join(QLatin1Char('\f'))).count(QStringLiteral(" -p follows.")),
            QString::fromStdString(c.markdown).count(QStringLiteral(" `-p` follows.")));
    }
}

// The real program under an X server of the test's own, with its own certificate set already made so
// that the window shows at once. The desktop's opener (xdg-open, found on the PATH) is a script that
// notes what it was asked to open.
class ManualInTheWindow : public TestSupport::EndToEnd::KDMVozururarDistributionKdm {
protected:
    void SetUp() override {
        const QString missing = TestSupport::VirtualDisplay::missingPrograms();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed: the real window is not tried";
        KDMVozururarDistributionKdm::SetUp();
        m_screen = std::make_unique<TestSupport::VirtualDisplay>();
        ASSERT_TRUE(m_screen->problem().isEmpty()) << m_screen->problem().toStdString();
        m_environment = m_screen->environment(m_environment);
        m_environment.insert("XDG_CACHE_HOME", QString::fromStdString(m_data->file("cache")));
        const std::string bin = m_data->file("bin");
        QDir().mkpath(QString::fromStdString(bin));
        TestSupport::writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened() +
                                                      ".partial' && mv '" + opened() + ".partial' '" +
                                                      opened() + "'\n");
        QFile::setPermissions(QString::fromStdString(bin + "/xdg-open"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment.insert("PATH", QString::fromStdString(bin) + ":" + qEnvironmentVariable("PATH"));
        TestSupport::writeFile(settingsFile(), TestSupport::readFile(settingsFile()) +
                                                   "[SoftwareUpdate]\ncheckOnStartup=false\n");
    }

    void TearDown() override { m_screen.reset(); }

    std::string opened() const { return m_data->file("opened"); }
    QString openedByF1(const QString& program);
    void expectInstalledProgramOpensItsManual();

    std::unique_ptr<TestSupport::VirtualDisplay> m_screen;
};

// Starts the program, presses F1 in its window and closes it: the file the desktop was asked to open,
// empty when it was asked nothing within 30 seconds. Nor may a message box follow.
QString ManualInTheWindow::openedByF1(const QString& program) {
    QProcess started;
    started.setProcessEnvironment(environment());
    started.start(program, {});
    started.closeWriteChannel();
    QString asked;
    const auto window = m_screen->waitForWindow(QStringLiteral("Kelvora KDM Vozururar+"), 700);
    EXPECT_TRUE(window) << "the main window did not show";
    if (window) {
        m_screen->focus(*window);
        EXPECT_TRUE(m_screen->waitForFocus(*window));
        m_screen->key(0xffbe); // F1
        // A box saying the manual is missing would come first and hold the opening back while it shows.
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(QString::fromStdString(opened())) && waited.elapsed() < 30000)
            QTest::qWait(50);
        if (QFileInfo::exists(QString::fromStdString(opened()))) {
            asked = QUrl(QString::fromStdString(TestSupport::readFile(opened()))).toLocalFile();
            QFile::remove(QString::fromStdString(opened()));
        }
        // Nor does a box saying it could not be opened follow: the main window stays the only one.
        QTest::qWait(500);
        EXPECT_EQ(m_screen->findAll(QStringLiteral("Kelvora KDM Vozururar+")).size(), 1u);
        m_screen->requestClose(*window);
    }
    if (!started.waitForFinished(30000)) {
        ADD_FAILURE() << "the program did not end after its window was closed";
        started.kill();
        started.waitForFinished(5000);
    }
    return asked;
}

TEST_F(ManualInTheWindow, F1OpensTheManualBesideTheProgramWithoutAMessageBox) {
    const QString asked = openedByF1(QStringLiteral(KDM_PROGRAM));
    EXPECT_EQ(QFileInfo(asked).canonicalFilePath(),
              QFileInfo(QStringLiteral(KDM_USER_MANUAL)).canonicalFilePath())
        << "asked to open: " << asked.toStdString();
}

// A file of the build folder as it was before the test: put back, or removed where there was none.
// The install step writes its list of installed files there and cannot be told otherwise, and a stale
// list would name the test's temporary folder.
class KeptAsItWas {
public:
    explicit KeptAsItWas(QString path) : m_path(std::move(path)), m_before(contents(m_path)) {}
    ~KeptAsItWas() {
        if (!m_before) {
            QFile::remove(m_path);
            return;
        }
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*m_before) != m_before->size() || !file.commit())
            ADD_FAILURE() << "could not put back " << m_path.toStdString();
    }

    static std::optional<QByteArray> contents(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

private:
    QString m_path;
    std::optional<QByteArray> m_before;
};

// The install step puts the program, stripped, and its manual under a prefix of the user's choice, where
// F1 of the installed program finds the manual; the example certificates stay in the build folder, and
// the build folder is left as it was.
TEST_F(ManualInTheWindow, AnInstalledProgramOpensTheManualInstalledWithIt) {
    const QString manifest = QStringLiteral(KDM_BINARY_DIR "/install_manifest.txt");
    const std::optional<QByteArray> manifestBefore = KeptAsItWas::contents(manifest);
    {
        const KeptAsItWas kept(manifest);
        expectInstalledProgramOpensItsManual();
    }
    const std::optional<QByteArray> manifestAfter = KeptAsItWas::contents(manifest);
    EXPECT_TRUE(manifestAfter == manifestBefore)
        << manifest.toStdString() << " left holding: " << manifestAfter.value_or("(no file)").toStdString();
}

void ManualInTheWindow::expectInstalledProgramOpensItsManual() {
    const TestSupport::TempDir prefix;
    const auto installed = TestSupport::runCommand(QStringLiteral(KDM_CMAKE),
                                                   {"--install", QStringLiteral(KDM_BINARY_DIR), "--prefix",
                                                    QString::fromStdString(prefix.path()), "--strip"});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const QString program = QString::fromStdString(prefix.file("bin/kelvora-kdm-vozururar"));
    const QString manual = QString::fromStdString(prefix.file("doc/Kelvora KDM Vozururar User Manual.pdf"));
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    ASSERT_TRUE(QFileInfo(manual).isFile());
    EXPECT_EQ(QDir(QString::fromStdString(prefix.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"bin", "doc"}));

    const QString asked = openedByF1(program);
    EXPECT_EQ(QFileInfo(asked).canonicalFilePath(), QFileInfo(manual).canonicalFilePath())
        << "asked to open: " << asked.toStdString();
}

} // namespace
