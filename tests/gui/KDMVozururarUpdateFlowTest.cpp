/*
 * Drives the update check the way the main window does and checks what the user gets to see.
 * FlowFixture connects the checker's done signal to finishCheckForUpdate, starts each check
 * through checkForUpdates and answers every modal that appears: a message box is recorded and
 * closed with OK, and the update dialog is read, optionally ticked or used, then closed. The
 * settings hold the feed address and the last version announced, and they carry over from one case
 * to the next within a test. Each check waits until the done handler has run, so every expectation
 * reads a finished outcome.
 */
#include "gui/KDMVozururarUpdateFlow.h"

#include "gui/ZORUpdateDialog.h"
#include "kdm/DCSApplicationConstants.h"
#include "tests/gui/UpdateTestSupport.h"
#include "tests/support/TextSettingSpellings.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

using Hux::KDMVozururar::KDMVozururarUpdateFlow;
using Hux::Tools::ZORUpdateChecker;
using Hux::Tools::ZORUpdateDialog;

namespace {

// The last version announced to the user; cases preset it or remove it, then compare what the flow
// stored.
const QString s_last = QStringLiteral("SoftwareUpdate/lastNewVersion");
// The feed address; SetUp points it at the local test server.
const QString s_location = QStringLiteral("SoftwareUpdate/location");

// What the user saw during one check.
struct Seen {
    QString box;               // "critical: text" or "information: text"
    bool dialog = false;       // the update dialog was shown
    bool presetTicked = false; // the dialog's check box as it was preset
    QString dialogText;
};

// Plays the window: owns what the flow needs and wires done() as the window does.
struct FlowFixture : UpdateTest::UpdateFixture {
    // Parent of the flow's boxes and context of the done connection.
    QWidget window;
    QAction homepage{QStringLiteral("Homepage")};
    // Handed to finishCheckForUpdate for each check; NewVersionFlow reads it afterwards to see
    // what the flow changed it to.
    bool showNewVersionDialog = true;
    bool tick = false;          // the user ticks the check box before closing the dialog
    bool pressHomepage = false; // the user presses "Go to homepage"
    Seen seen;
    // Raised after each done handler returns; check waits for it to pass its value from before the
    // check.
    int finished = 0;

    void SetUp() override {
        settings.setValue(s_location, server.url());
        QObject::connect(&checker, &ZORUpdateChecker::done, &window, [this](QVariant data) {
            KDMVozururarUpdateFlow::finishCheckForUpdate(&window, &settings, &checker, &homepage,
                                                         showNewVersionDialog, data);
            // Counted only after finishCheckForUpdate has returned, so the outcome it showed has
            // already been answered.
            ++finished;
        });
    }

    // Called by the ModalAnswerer with each modal; anything that is neither a QMessageBox nor a
    // ZORUpdateDialog fails the test.
    void answer(QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Recorded with a prefix by icon, so tests can tell an error box from an information
            // box with one string comparison.
            seen.box = (box->icon() == QMessageBox::Critical ? "critical: " : "information: ") + box->text();
            EXPECT_EQ(ZAzuvUdi::s_strApplicationTitle, box->windowTitle());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            return;
        }
        auto* dialog = qobject_cast<ZORUpdateDialog*>(modal);
        ASSERT_NE(nullptr, dialog);
        seen.dialog = true;
        // Read before any tick, so it records how the flow preset the box.
        seen.presetTicked = dialog->checkBox()->isChecked();
        seen.dialogText = dialog->textView()->toPlainText();
        if (tick)
            dialog->checkBox()->click();
        if (pressHomepage)
            QTest::mouseClick(dialog->homepageButton(), Qt::LeftButton);
        // The Close button is found by its text among the dialog's push buttons; every button with
        // that text is clicked.
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("&Close"))
                QTest::mouseClick(button, Qt::LeftButton);
    }

    // One check as the window makes it, answered by the user; waits until its outcome was shown.
    void check(bool silently) {
        // Cleared first, so a check that shows nothing leaves an empty box and no dialog.
        seen = {};
        const int before = finished;
        UpdateTest::ModalAnswerer answerer([this](QWidget* modal) { answer(modal); });
        // Only an ok result started a request; otherwise no done is awaited, and any refusal box
        // was already answered during the call.
        if (KDMVozururarUpdateFlow::checkForUpdates(&window, &settings, &checker, silently).isOk()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished > before; }, UpdateTest::s_answerWaitMs));
        }
    }
};

} // namespace

TEST_F(FlowFixture, NewVersionFlow) {
    // Versions compare part by part: 1.4.10 against 1.4.9 is newer because 10 > 9, although
    // "1.4.10" sorts before "1.4.9" as text.
    struct Case {
        const char* name;
        const char* feedVersion;
        bool silently;
        const char* last; // nullptr: no such key
        // showNewVersionDialog before the check; showAfter is its expected value after it.
        bool showBefore;
        bool tick;
        // expected
        bool dialog;
        bool presetTicked;
        // The version expected in lastNewVersion once the check has ended.
        const char* lastAfter;
        bool showAfter;
    } const cases[] = {
        {"silent, announced before, user asked for quiet", "1.4.8", true, "1.4.8", false, false, false, false,
         "1.4.8", false},
        {"silent, announced before, dialog wanted", "1.4.8", true, "1.4.8", true, false, true, false, "1.4.8",
         true},
        {"silent, 1.4.10 after 1.4.9 is a newer announcement", "1.4.10", true, "1.4.9", false, false, true,
         false, "1.4.10", true},
        {"silent, older than the last announced", "1.4.8", true, "1.4.9", false, false, false, false, "1.4.9",
         false},
        {"silent, first announcement, user ticks", "1.4.8", true, "0", true, true, true, false, "1.4.8",
         false},
        {"on request, announced before, quiet: shown with the box ticked", "1.4.8", false, "1.4.8", false,
         false, true, true, "1.4.8", false},
        {"on request, no key yet", "1.5", false, nullptr, true, false, true, false, "1.5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply.body = UpdateTest::feed(QString::fromLatin1(c.feedVersion));
        if (c.last)
            settings.setValue(s_last, QString::fromLatin1(c.last));
        else
            settings.remove(s_last);
        showNewVersionDialog = c.showBefore;
        tick = c.tick;
        check(c.silently);
        EXPECT_EQ(c.dialog, seen.dialog);
        // A newer or already announced version never produces a message box, whether or not the
        // dialog shows.
        EXPECT_TRUE(seen.box.isEmpty()) << seen.box.toStdString();
        EXPECT_EQ(c.presetTicked, seen.presetTicked);
        EXPECT_EQ(QString::fromLatin1(c.lastAfter), settings.value(s_last).toString());
        EXPECT_EQ(c.showAfter, showNewVersionDialog);
        if (c.dialog) {
            EXPECT_TRUE(seen.dialogText.contains(QStringLiteral("Current Version:\t") + c.feedVersion));
        }
    }
    // Every case, including the quiet silent ones, asked the server exactly once.
    EXPECT_EQ(int(std::size(cases)), server.requests);
}

// Everything short of a newer version: told only when the user asked.
TEST_F(FlowFixture, OtherOutcomesAreShownOnlyOnRequest) {
    // The answer on request to a feed that is not newer than the running version.
    const QString upToDate =
        "information: Current version " + ZAzuvUdi::s_strApplicationVersion + " is up to date.";
    struct Case {
        const char* name;
        UpdateTest::LocalHttpServer::Reply reply;
        QString shown; // prefix of the box on request
        // Shortened only where the limit is to fire.
        int timeoutMs = ZORUpdateChecker::s_defaultTimeoutMs;
    } const cases[] = {
        {"same version", {200, "OK", UpdateTest::feed("1.4.7")}, upToDate},
        {"older version", {200, "OK", UpdateTest::feed("1.4.6")}, upToDate},
        {"404",
         {404, "Not Found", "<html/>"},
         "critical: An error occured during the request for the version information:\n\n404: Not Found"},
        {"malformed",
         {200, "OK", "<update>"},
         "critical: An error occured during the request for the version information:\n\n"},
        {"oversized",
         {200, "OK", QByteArray(ZORUpdateChecker::s_maxFeedSize + 1, 'x'), {}, false},
         "critical: An error occured during the request for the version information:\n\nThe version "
         "information is "
         "larger than 1 MiB."},
        {"no answer",
         {200, "OK", {}, {}, true, true},
         "critical: An error occured while checking for updates:\n\nThe update server did not answer within "
         "1 seconds.",
         1000},
    };
    // Preset and checked again afterwards: none of these outcomes stores a version.
    settings.setValue(s_last, QStringLiteral("0"));
    int requests = 0;
    for (const Case& c : cases)
        for (bool silently : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silently ? ", silent" : ", on request"));
            server.reply = c.reply;
            // Reset for every case, so the shortened limit applies only to the case that sets it.
            checker.setTimeout(c.timeoutMs);
            check(silently);
            // A silent check still asks the server, it just shows nothing.
            EXPECT_EQ(++requests, server.requests);
            EXPECT_FALSE(seen.dialog);
            if (silently) {
                EXPECT_TRUE(seen.box.isEmpty()) << seen.box.toStdString();
            } else {
                EXPECT_TRUE(seen.box.startsWith(c.shown)) << seen.box.toStdString();
            }
        }
    EXPECT_EQ(QStringLiteral("0"), settings.value(s_last).toString());

    checker.setTimeout(ZORUpdateChecker::s_defaultTimeoutMs);
    // A port with no listener, so the connection is refused rather than timing out.
    settings.setValue(s_location,
                      QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(UpdateTest::closedPort()));
    check(false);
    EXPECT_EQ("critical: An error occured while checking for updates:\n\nConnection refused.",
              seen.box.toStdString());
    check(true);
    EXPECT_TRUE(seen.box.isEmpty());
}

// What the server or the feed puts into a box or the dialog is shown escaped: no control character or
// direction control of theirs reaches the screen raw, and a box has its message's own line ends only.
TEST_F(FlowFixture, ServerAndFeedTextsAreShownEscaped) {
    // Right-to-left override, which must only ever appear escaped.
    const QString rlo = QString(QChar(0x202e));
    struct Case {
        const char* name;
        UpdateTest::LocalHttpServer::Reply reply;
        QString shown; // contained in the box or the dialog
    } const cases[] = {
        {"reason phrase",
         {404, "Not\x1b[2JFound\x9b", "<html/>"},
         "critical: An error occured during the request for the version information:\n\n"
         "404: Not\\x1b[2JFound\\xc2\\x9b"},
        {"parser's message", {200, "OK", "<update>&x\xe2\x80\xae;</update>"}, "'x\\u202e'"},
        {"parser's message quoting a line end",
         {200, "OK",
          "<?xml version=\"1.0\" encoding=\"a\xe2\x80\xae"
          "b\n5/5 KDM(s) successfully generated.\"?><update/>"},
         "a\\u202eb\\x0a5/5 KDM(s) successfully generated."},
        {"newer release",
         {200, "OK", UpdateTest::feed("1.4.8").replace("<producer>", "<producer>\xe2\x80\xae")},
         "Producer:\t\\u202eExample Producer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply = c.reply;
        check(false);
        // A newer release is shown in the dialog; every other case in a box.
        const QString seenText = seen.dialog ? seen.dialogText : seen.box;
        EXPECT_TRUE(seenText.contains(c.shown)) << seenText.toStdString();
        // Neither the raw override nor a raw escape character reaches the screen.
        EXPECT_FALSE(seenText.contains(rlo) || seenText.contains(QChar(0x1b)));
        if (!seen.dialog) {
            // The prefix, an empty line and the message.
            EXPECT_EQ(2, seen.box.count(QLatin1Char('\n'))) << seen.box.toStdString();
        }
    }
}

TEST_F(FlowFixture, UnusableOrMissingAddressStartsNoCheck) {
    QSignalSpy done(&checker, &ZORUpdateChecker::done);
    // Not an http address, so it is refused before any request; silently, not even a box.
    settings.setValue(s_location, QStringLiteral("file:///etc/passwd"));
    check(false);
    EXPECT_EQ("critical: URL \"file:///etc/passwd\" is not valid.", seen.box.toStdString());
    check(true);
    EXPECT_TRUE(seen.box.isEmpty());

    settings.remove(s_location);
    // With no address, the call returns code 0 and neither emits done nor asks the server.
    EXPECT_EQ(0, KDMVozururarUpdateFlow::checkForUpdates(&window, &settings, &checker, false).getCode());
    EXPECT_FALSE(done.wait(200));
    EXPECT_EQ(0, server.requests);
}

TEST_F(FlowFixture, HomepageButtonTriggersTheWindowsAction) {
    // The dialog's homepage button must reach the window's own action exactly once.
    QSignalSpy triggered(&homepage, &QAction::triggered);
    server.reply.body = UpdateTest::feed("1.4.8");
    pressHomepage = true;
    check(false);
    EXPECT_TRUE(seen.dialog);
    EXPECT_EQ(1, triggered.count());
}

// The address is asked for exactly as settings.ini spells it, and checking writes nothing.
TEST_F(FlowFixture, AddressIsUsedAsWrittenAndLeftAlone) {
    const std::string settingsFile = dir.file("settings.ini");
    // Written out first, so the file rewritten below is the one read next.
    settings.sync();
    server.reply.body = UpdateTest::feed("1.4.7");
    // The keys ahead of the address, kept so the file can be compared byte for byte.
    const std::string head = "[SoftwareUpdate]\ncurrentVersion=1.4.7\nlastNewVersion=1.4.7\nlocation=";
    for (const TestSupport::TextSpelling& location :
         TestSupport::textSpellings(server.url(QStringLiteral("/")).toStdString(), "/feed.xml")) {
        SCOPED_TRACE(location.name);
        TestSupport::writeFile(settingsFile, head + location.written + "\n");
        // Reread from the file that was just written by hand.
        settings.sync();
        const int before = server.requests;
        check(false);
        // A blank is no part of an address: the refusal shows the text that was read.
        if (location.meant.find(' ') != std::string::npos) {
            EXPECT_EQ("critical: URL \"" + QString::fromStdString(location.meant) + "\" is not valid.",
                      seen.box);
            EXPECT_EQ(before, server.requests);
        } else {
            EXPECT_EQ("information: Current version " + ZAzuvUdi::s_strApplicationVersion + " is up to date.",
                      seen.box);
            // Exactly one request per spelling that is read as an address.
            ASSERT_EQ(before + 1, server.requests);
            // All accepted spellings lead to the same request line, so each one was read to the
            // same address.
            EXPECT_EQ("GET /a,b/feed.xml HTTP/1.1", server.requestLines.last());
        }
        // Checking rewrites nothing, not even the keys it read.
        EXPECT_EQ(head + location.written + "\n", TestSupport::readFile(settingsFile));
    }
    // The count before the unknowable spelling, which must add no request.
    const int requests = server.requests;

    // A spelling that cannot be known is refused by name; nothing is asked or written.
    TestSupport::writeFile(settingsFile, head + TestSupport::s_unknowableSpelling + "\n");
    settings.sync();
    check(false);
    EXPECT_EQ("critical: " + QString::fromStdString(TestSupport::unknowableSpellingRefusal(
                                 "SoftwareUpdate/location", settingsFile)),
              seen.box);
    EXPECT_EQ(requests, server.requests);
    EXPECT_EQ(head + TestSupport::s_unknowableSpelling + "\n", TestSupport::readFile(settingsFile));
}
