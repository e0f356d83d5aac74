/*
 * Checks that ZORUpdateDialog turns an update feed into the plain text and character formats of
 * its read-only text view. Each test loads a feed body through the base fixture, calls
 * dialog.fill(&checker), and then reads back either the view's plain text or the format found at a
 * given string. Message boxes raised during fill are answered by a BoxAnswers object, which must
 * already exist when fill runs. The cases cover section order and colours, feed text that looks
 * like markup or holds direction controls, and empty, broken and deeply nested feeds. They also
 * cover the fixed widgets and logo scaling, scroll position and column alignment, rendering on a
 * dark palette, and how fill cost grows with feed size.
 */
#include "gui/ZORUpdateDialog.h"

#include "tests/gui/UpdateTestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>

using Hux::Tools::ZORUpdateDialog;

namespace {

// A shared version-list body with one miscellaneous item and two changes, one of them marked
// critical. It also has one feature marked warning and empty annotations. The first test's
// expected text shows the critical change listed under its own heading, ahead of the plain one.
const QByteArray s_lists =
    "<miscellaneous><item>Misc note</item></miscellaneous>"
    "<changes><item>Plain change</item><item status=\"critical\">Fixes a crash</item></changes>"
    "<features><item status=\"warning\">Careful</item></features>"
    "<annotations></annotations>";

// Pairs the base fixture's feed loading and checker with one dialog per test. Because the dialog
// is a member, it is built after the base and destroyed before it.
struct DialogFixture : UpdateTest::UpdateFixture {
    ZORUpdateDialog dialog;

    QString text() const { return dialog.textView()->toPlainText(); }

    // The format of the first character of the first occurrence of text.
    QTextCharFormat formatOf(const QString& text) const {
        // find returns a cursor that selects the first match, or a null cursor when the text is
        // absent.
        QTextCursor found = dialog.textView()->document()->find(text);
        // EXPECT rather than ASSERT is used so that the method still reaches its return and hands
        // back a format.
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor at(dialog.textView()->document());
        // charFormat reports the format of the character just before the cursor, so the cursor is
        // placed one past the match start. For a match starting at 40, position 41 yields the
        // format of the match's first character.
        at.setPosition(found.selectionStart() + 1);
        return at.charFormat();
    }
};

// Collects the text of each message box and presses its Ok button.
struct BoxAnswers {
    QStringList titles;
    QStringList texts;
    // The answerer is handed each modal widget that opens while this object lives, and any modal
    // that is not a message box fails the test. Clicking Ok ends the box's modal loop, so the call
    // that opened it can return.
    UpdateTest::ModalAnswerer answerer{[this](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(nullptr, box);
        titles << box->windowTitle();
        texts << box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }};
};

} // namespace

// Expected order: the version block, miscellaneous items, changes grouped under Critical before
// Info, features, then contact, with blank lines between sections.
TEST_F(DialogFixture, WritesVersionSectionsAndContactWithTheirFormats) {
    load(UpdateTest::feed("1.4.8", s_lists));
    dialog.fill(&checker);

    EXPECT_EQ("Version Information:\n\nProducer:\tExample Producer\nCurrent Version:\t1.4.8\n"
              "Release Date:\t2026-12-01\n\n"
              "Misc note\n"
              "\n\nChanges:\n\nCritical:\nFixes a crash\n\nInfo:\nPlain change\n"
              "\n\nFeatures:\nCareful\n"
              "\n\nContact:\n\nSupport desk\n+1 555 0100",
              text().toStdString());

    // An invalid colour means the format sets no foreground brush, so the view's palette text
    // colour applies. In this table only the version block entries have none; later sections are
    // white and the status headings are red or green.
    struct Expected {
        const char* text;
        int weight;
        QColor colour; // invalid: the view's own text colour
    } const cases[] = {
        {"Version Information:", QFont::DemiBold, {}}, {"Producer:", QFont::Normal, {}},
        {"Misc note", QFont::Normal, Qt::white},       {"Changes:", QFont::DemiBold, Qt::white},
        {"Critical:", QFont::Normal, Qt::red},         {"Fixes a crash", QFont::Normal, Qt::white},
        {"Info:", QFont::Normal, Qt::green},           {"Careful", QFont::Normal, Qt::white},
        {"Contact:", QFont::DemiBold, Qt::white},      {"Support desk", QFont::Normal, Qt::white},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.text);
        const QTextCharFormat format = formatOf(QString::fromLatin1(c.text));
        EXPECT_EQ(c.weight, format.fontWeight());
        if (c.colour.isValid()) {
            EXPECT_EQ(c.colour, format.foreground().color());
        } else {
            // A default QTextCharFormat has no foreground brush, which is how "the view's own
            // colour" shows up here.
            EXPECT_EQ(Qt::NoBrush, format.foreground().style());
        }
    }
}

// The feed's escaped markup decodes to literal angle brackets. The view must show those as
// characters, and "&amp;amp;" must decode once, to "&amp;".
TEST_F(DialogFixture, FeedTextIsNeverReadAsMarkup) {
    load(UpdateTest::feed("1.4.8",
                          "<miscellaneous/><features/><annotations/><changes><item "
                          "status=\"critical\">&lt;b&gt;Update&lt;/b&gt; "
                          "&lt;a href=\"http://127.0.0.1:1/x\"&gt;here&lt;/a&gt; &amp;amp;</item></changes>",
                          "<contact><line>&lt;img src=\"x.png\"&gt;</line></contact>"));
    dialog.fill(&checker);
    EXPECT_TRUE(text().contains("<b>Update</b> <a href=\"http://127.0.0.1:1/x\">here</a> &amp;"));
    EXPECT_TRUE(text().contains("<img src=\"x.png\">"));
    // Walks every fragment of every block to prove that no link or image format was created from
    // the feed text.
    for (QTextBlock block = dialog.textView()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isAnchor());
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
        }
}

// Direction controls and line separators of the feed are shown escaped, as reports show outside texts,
// so that no feed text reads as something else.
TEST_F(DialogFixture, FeedTextCannotReorderWhatTheDialogShows) {
    // U+202E, U+2066, U+200F, U+061C, U+2028, U+2029 and a C1 control, as UTF-8.
    load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update><name>KDM tool</name>"
         "<producer>\xe2\x80\xae"
         "Example Producer</producer><currentVersion>1.4.8\xe2\x80\x8f</currentVersion>"
         "<versionList release=\"\xe2\x80\xaegnp.exe &lt;b&gt;r&lt;/b&gt;\">"
         "<miscellaneous><item>\xe2\x81\xa6"
         "Isolated\xd8\x9c</item></miscellaneous>"
         "<changes><item status=\"critical\">One\xe2\x80\xa8two\xe2\x80\xa9three\xc2\x9b</item></changes>"
         "<features/><annotations/></versionList>"
         "<contact><line>\xe2\x80\xaemoc.elpmaxe@troppus</line></contact></update>");
    // The release attribute ends up in the Release Date line, and its escaped markup stays literal
    // there.
    dialog.fill(&checker);

    const QString shown = text();
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        // None of the listed direction, separator or C1 code points may reach the view as a raw
        // character.
        EXPECT_FALSE(u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x2028 && u <= 0x202e) ||
                     (u >= 0x2066 && u <= 0x2069) || (u >= 0x80 && u <= 0x9f))
            << "raw U+" << std::hex << unsigned(u);
    }
    // Each control appears as a backslash-u escape, except the C1 control, which appears as its
    // two UTF-8 bytes, each escaped.
    EXPECT_EQ("Version Information:\n\nProducer:\t\\u202eExample Producer\nCurrent Version:\t1.4.8\\u200f\n"
              "Release Date:\t\\u202egnp.exe <b>r</b>\n\n"
              "\\u2066Isolated\\u061c\n"
              "\n\nChanges:\nOne\\u2028two\\u2029three\\xc2\\x9b\n"
              "\n\nContact:\n\n\\u202emoc.elpmaxe@troppus",
              shown.toStdString());
}

// An item with no text counts as empty, so the changes section is dropped along with the empty
// lists. Only the version block and the contact remain.
TEST_F(DialogFixture, EmptyListsWriteOnlyVersionAndContact) {
    load(UpdateTest::feed("1.4.8", "<miscellaneous/><changes><item/></changes><features/><annotations/>"));
    dialog.fill(&checker);
    EXPECT_EQ("Version Information:\n\nProducer:\tExample Producer\nCurrent Version:\t1.4.8\n"
              "Release Date:\t2026-12-01\n\n\n\nContact:\n\nSupport desk\n+1 555 0100",
              text().toStdString());
}

TEST_F(DialogFixture, IncompleteFeedIsReportedAndWhatCouldBeReadIsShown) {
    // The box title is expected to equal this application name.
    QCoreApplication::setApplicationName(QStringLiteral("Update Test"));
    load(UpdateTest::feed("1.4.8", s_lists, ""));
    {
        BoxAnswers answers;
        dialog.fill(&checker);
        EXPECT_EQ(QStringList{"Invalid XML File.\n Please contact our support."}, answers.texts);
        EXPECT_EQ(QStringList{"Update Test"}, answers.titles);
    }
    // The parts read before the broken point are still shown, but the contact section is missing.
    EXPECT_TRUE(text().contains("Fixes a crash"));
    EXPECT_FALSE(text().contains("Contact:"));

    // A failed check leaves nothing to show but the box.
    server.reply = {404, "Not Found", "<html/>"};
    ASSERT_TRUE(UpdateTest::runCheck(checker, server.url()));
    BoxAnswers answers;
    dialog.fill(&checker);
    EXPECT_EQ(1, answers.texts.size());
    // Refilling after a failed check clears the text written by the earlier fill.
    EXPECT_TRUE(text().isEmpty());
}

TEST_F(DialogFixture, WidgetsAndLogo) {
    EXPECT_EQ(QStringLiteral("Version Information"), dialog.windowTitle());
    EXPECT_EQ(QSize(700, 500), dialog.minimumSize());
    EXPECT_EQ(QStringLiteral("Do not notify on startup until next version is available."),
              dialog.checkBox()->text());
    EXPECT_FALSE(dialog.checkBox()->isChecked());
    EXPECT_EQ(QStringLiteral("Go to homepage"), dialog.homepageButton()->text());
    EXPECT_TRUE(dialog.textView()->isReadOnly());

    // A 400×100 pixmap is expected to show as 200×50, half in each direction, so its aspect ratio
    // is kept.
    QPixmap wide(400, 100);
    wide.fill(Qt::blue);
    dialog.setLogo(wide);
    auto* logo = dialog.findChild<QLabel*>();
    ASSERT_NE(nullptr, logo);
    EXPECT_EQ(QSize(200, 50), logo->pixmap().size());
    // An empty pixmap must reset the label rather than keep the previous logo.
    dialog.setLogo(QPixmap()); // a logo missing from the resources leaves the label empty
    EXPECT_TRUE(logo->pixmap().isNull());

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QPushButton* close = nullptr;
    // The Close button is found by its text, including the mnemonic ampersand.
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QLatin1String("&Close"))
            close = button;
    ASSERT_NE(nullptr, close);
    // autoDefault lets Enter press Close while it has focus.
    EXPECT_TRUE(close->autoDefault());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

// A long feed opens at its first line, and the version block's values share one column.
TEST_F(DialogFixture, OpensAtTheTopWithTheVersionValuesAligned) {
    // Sixty items make the document taller than the view, which the scroll check needs.
    QByteArray many = "<changes>";
    for (int i = 0; i < 60; ++i)
        many += "<item>Change " + QByteArray::number(i) + "</item>";
    load(UpdateTest::feed("1.5.0", "<miscellaneous/>" + many + "</changes><features/><annotations/>"));
    dialog.fill(&checker);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTextEdit* view = dialog.textView();
    // If the feed fitted in the view, a scroll value of 0 would prove nothing, so this is asserted
    // first.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the feed must be longer than the view";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    // Unlike formatOf, the cursor here sits at the match start itself, because the left edge of
    // the value's first character is wanted.
    const auto leftOf = [view](const QString& value) {
        const QTextCursor found = view->document()->find(value);
        EXPECT_FALSE(found.isNull()) << value.toStdString();
        QTextCursor at(view->document());
        at.setPosition(found.selectionStart());
        return view->cursorRect(at).left();
    };
    // The three values follow tab characters after their labels, so equal left edges show that
    // they share one tab column.
    const int producer = leftOf("Example Producer");
    EXPECT_EQ(leftOf("1.5.0"), producer);
    EXPECT_EQ(leftOf("2026-12-01"), producer);
}

// Renders a filled dialog on a dark palette; KDM_UPDATE_DIALOG_GRAB names a file to keep the picture in.
TEST_F(DialogFixture, RendersFilledOnADarkPalette) {
    // The empty annotations are replaced with a warning item, so every section has something to
    // render.
    load(UpdateTest::feed("1.4.10",
                          QByteArray(s_lists).replace("<annotations></annotations>",
                                                      "<annotations><item status=\"warning\">Back up the "
                                                      "settings first.</item></annotations>")));
    // The window, base and button roles become dark grey and their text roles light grey.
    QPalette dark = dialog.palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x30, 0x30, 0x30));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xe0, 0xe0, 0xe0));
    dialog.setPalette(dark);
    dialog.fill(&checker);
    QPixmap logo(200, 79);
    logo.fill(QColor(0x60, 0x80, 0xa0));
    dialog.setLogo(logo);
    dialog.resize(760, 520);
    const QImage picture = dialog.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The picture is only saved when the environment variable is set; otherwise the test only
    // checks that grabbing a filled dialog yields an image.
    if (const char* path = std::getenv("KDM_UPDATE_DIALOG_GRAB")) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(path)));
    }
}

// A feed refused for its nesting, well-formed or not, gives the box and an empty view, at once.
TEST_F(DialogFixture, DeeplyNestedFeedGivesTheBoxAtOnce) {
    // 120000 nested elements. The first feed closes them all and the second does not, so refusal
    // must not depend on well-formedness.
    const QByteArray deep = QByteArray("<a>").repeated(120000) + "deep";
    for (const QByteArray& lists :
         {"<features><i>" + deep + QByteArray("</a>").repeated(120000) + "</i></features>",
          "<features><i>" + deep}) {
        load(UpdateTest::feed("1.4.8", lists));
        QElapsedTimer clock;
        clock.start();
        BoxAnswers answers;
        dialog.fill(&checker);
        EXPECT_EQ(QStringList{"Invalid XML File.\n Please contact our support."}, answers.texts);
        EXPECT_TRUE(text().isEmpty());
        // The 20-second bound shows that nesting is refused without work proportional to its
        // depth.
        EXPECT_LT(clock.elapsed(), 20000);
    }
}

// A feed of many items, up to the size limit, is read and shown in time that grows with its size: an
// eighth of the items costs about a sixth of the CPU time here, where work that grew with the square of
// the items would cost a sixty-fourth. The check and the filling run on this thread, the test's server
// too, so its CPU clock measures the work and nothing else that the machine runs.
TEST_F(DialogFixture, WideFeedUpToTheSizeLimitFillsInTimeThatGrowsWithIt) {
    const QByteArray item = "<i>An item</i>";
    // Each item is 14 bytes, so most is (limit − 1000) / 14, rounded down; the 1000 bytes leave
    // room for the rest of the feed.
    const int most = int((Hux::Tools::ZORUpdateChecker::s_maxFeedSize - 1000) / item.size());
    const auto fillCost = [&](int items) {
        const QByteArray lists =
            "<miscellaneous/><changes/><features>" + item.repeated(items) + "</features><annotations/>";
        const QByteArray body = UpdateTest::feed("1.4.8", lists);
        // Thread CPU time counts only this thread's work, which here includes the test's server.
        const qint64 start = TestSupport::threadCpuNanoseconds();
        load(body);
        dialog.fill(&checker);
        const qint64 cost = TestSupport::threadCpuNanoseconds() - start;
        // Every item must be shown, so a fast fill cannot come from dropping items.
        EXPECT_EQ(items, text().count(QStringLiteral("An item")));
        return cost;
    };
    // Summed over rounds in turns, so that neither side is picked for a lucky moment.
    qint64 eighth = 0;
    qint64 whole = 0;
    for (int round = 0; round < 3; ++round) {
        eighth += fillCost(most / 8);
        whole += fillCost(most);
    }
    // Dividing the nanoseconds summed over three rounds by 3,000,000 gives the average per round
    // in milliseconds.
    std::cout << most << " items filled in " << whole / 3000000 << " ms of CPU time, an eighth of them in "
              << eighth / 3000000 << " ms" << std::endl;
    // Linear growth would cost about 8 times the eighth (about 6 was measured); quadratic growth
    // would cost 64 times. The bound of 24 lies between the two.
    EXPECT_LT(whole, 24 * eighth);
}
