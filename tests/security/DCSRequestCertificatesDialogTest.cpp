#include "security/DCSRequestCertificatesDialog.h"

#include "security/DCSEnterPasswordWidget.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"
#include "security/DCSRequestCertificatesModel.h"
#include "tests/security/UrlCapture.h"
#include "tests/support/WidgetTestTools.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>

using namespace ZAzuvUdi;

namespace {

using TestSupport::child;
using TestSupport::typeInto;

const DCSPublicKey& supportKey() {
    static const DCSPrivateKey key;
    static const DCSPublicKey publicKey(&key);
    return publicKey;
}

// A request as the tool fills it before the dialog opens.
DCSRequestCertificatesModel* filledModel(bool withKey = true) {
    auto* model = new DCSRequestCertificatesModel;
    model->setCertificateUsage(DCSCertUsageServer);
    model->setCertificateCommonName("VAVIV", "KELVORAKDMGEN.v14");
    model->setEmail("kdm-support@wendelmark.example");
    model->setApplicationInfo("Kelvora", "1.4.7", 7, 3);
    if (withKey)
        model->setPublicKey(&supportKey());
    model->setFilePrefix("kelvorakdmgen");
    model->setSystemDependentPassword("0123456789abcdef");
    return model;
}

class DCSRequestCertificatesDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dialog.setModel(filledModel());
        m_dialog.show();
    }

    QLineEdit* url() { return child<QLineEdit>(&m_dialog, "urlField"); }
    QLineEdit* licensee() { return child<QLineEdit>(&m_dialog, "licenseeField"); }
    QPushButton* encryptButton() { return child<QPushButton>(&m_dialog, "encryptButton"); }
    QPushButton* sendButton() { return child<QPushButton>(&m_dialog, "sendButton"); }
    QTextEdit* view() { return child<QTextEdit>(&m_dialog, "requestView"); }

    void typePassword(const QString& first, const QString& repeat, QWidget* dialog = nullptr) {
        typeInto(child<QLineEdit>(dialog ? dialog : &m_dialog, "password"), first);
        typeInto(child<QLineEdit>(dialog ? dialog : &m_dialog, "passwordRepeat"), repeat);
    }
    void fillInputs(QWidget* dialog = nullptr) {
        typeInto(child<QLineEdit>(dialog ? dialog : &m_dialog, "licenseeField"), "Cinéma Fritz & Söhne");
        typeInto(child<QLineEdit>(dialog ? dialog : &m_dialog, "urlField"), "www.screening.example.com");
        typePassword("secret12", "secret12", dialog);
    }

    // Clicks "Encrypt!" and returns the text of the message box it raised (answered with OK), if any.
    QString encryptAndCatchMessage() {
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        QTest::mouseClick(encryptButton(), Qt::LeftButton);
        QApplication::processEvents();
        return shown;
    }

    DCSRequestCertificatesDialog m_dialog;
};

TEST_F(DCSRequestCertificatesDialogTest, StartsWithTheExampleUrlAndBothActionsDisabled) {
    EXPECT_EQ(url()->text(), "e.g. screening.example.com");
    EXPECT_EQ(url()->text().size(), DCSRequestCertificatesModel::MaxSizeURL);
    EXPECT_EQ(url()->maxLength(), 26);
    EXPECT_EQ(licensee()->maxLength(), 64);
    EXPECT_FALSE(encryptButton()->isEnabled());
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_EQ(m_dialog.windowTitle(), QCoreApplication::applicationName());

    auto* label = child<QLabel>(&m_dialog, "explanationLabel");
    EXPECT_TRUE(label->text().startsWith("Here you can request your server certificate set"));
    m_dialog.setLabelText("");
    EXPECT_FALSE(label->isVisible());
    m_dialog.setLabelText("Other text");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "Other text");
}

// The keyboard starts in the first input, so a blank or Return never lands on Cancel; Tab then walks the
// inputs in order, and the password fields show one dot per typed character.
TEST_F(DCSRequestCertificatesDialogTest, APersonFillsTheFormFromItsInitialFocus) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dialog));
    EXPECT_EQ(QApplication::focusWidget(), licensee());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(m_dialog.isVisible());

    QTest::keyClicks(QApplication::focusWidget(), "Fritz");
    for (const char* text : {"screening.example.org", "secret12", "secret12"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    EXPECT_EQ(licensee()->text(), "Fritz");
    EXPECT_EQ(url()->text(), "screening.example.org");
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(&m_dialog, "passwordRepeat"));
    EXPECT_EQ(child<QLineEdit>(&m_dialog, "password")->displayText().size(), 8);
    EXPECT_TRUE(encryptButton()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), encryptButton());
}

TEST_F(DCSRequestCertificatesDialogTest, EncryptIsEnabledOnlyForAcceptableInput) {
    const struct {
        const char* licensee;
        const char* url;
        const char* repeat;
        bool enabled;
    } cases[] = {
        {"Fr", "a.com", "secret12", true},  {"F", "a.com", "secret12", false},
        {"Fr", "a.co", "secret12", false},  {"Fr", "e.g. screening.example.com", "secret12", false},
        {"Fr", "a.com", "secret13", false}, {"Fr", "a.com", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.licensee) + " / " + c.url + " / " + c.repeat);
        typeInto(licensee(), c.licensee);
        typeInto(url(), c.url);
        typePassword("secret12", c.repeat);
        EXPECT_EQ(encryptButton()->isEnabled(), c.enabled);
        EXPECT_FALSE(sendButton()->isEnabled());
    }
}

TEST_F(DCSRequestCertificatesDialogTest, SendingNeedsAnEncryptionOfTheCurrentInputs) {
    fillInputs();
    ASSERT_TRUE(encryptButton()->isEnabled());
    EXPECT_TRUE(encryptAndCatchMessage().isEmpty());

    const DCSRequestCertificatesModel* model = m_dialog.getModel();
    EXPECT_EQ(model->getUrl(), "SCREENING.EXAMPLE.COM");
    EXPECT_EQ(model->getLicenseeName(), "Cinéma Fritz & Söhne");
    EXPECT_EQ(model->getUserPassword(), "secret12");
    EXPECT_FALSE(model->getEncryptedMessage().empty());
    EXPECT_EQ(m_dialog.getEncryptedMessage(), model->getEncryptedMessage());
    EXPECT_TRUE(sendButton()->isEnabled());
    EXPECT_FALSE(encryptButton()->isEnabled());

    // Each of the three inputs starts over.
    const std::function<void()> edits[] = {
        [this] {
            licensee()->end(false);
            QTest::keyClick(licensee(), Qt::Key_A);
        },
        [this] {
            url()->end(false);
            QTest::keyClick(url(), Qt::Key_Backspace);
        },
        [this] { typePassword("secret12", "secret12"); },
    };
    for (const auto& edit : edits) {
        typeInto(url(), "www.screening.example.com");
        EXPECT_TRUE(encryptAndCatchMessage().isEmpty());
        ASSERT_TRUE(sendButton()->isEnabled());
        edit();
        EXPECT_TRUE(view()->toPlainText().isEmpty());
        EXPECT_FALSE(sendButton()->isEnabled());
    }
}

TEST_F(DCSRequestCertificatesDialogTest, RefusalIsShownAndLeavesNothingToSend) {
    // A successful encryption first, so an old request is held by the model.
    fillInputs();
    encryptAndCatchMessage();
    ASSERT_TRUE(sendButton()->isEnabled());

    m_dialog.getModel()->setPublicKey(static_cast<const DCSPublicKey*>(nullptr));
    typeInto(licensee(), "Fritz");
    ASSERT_TRUE(encryptButton()->isEnabled());
    EXPECT_EQ(encryptAndCatchMessage(),
              "Certificate request message cannot be encrypted. Set public key first.");
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_TRUE(view()->toPlainText().isEmpty());
    EXPECT_TRUE(m_dialog.isVisible());

    // A licensee name that fits the field but not the model's byte limit.
    m_dialog.getModel()->setPublicKey(&supportKey());
    typeInto(licensee(), QString(40, QChar(0xE9)));
    EXPECT_EQ(encryptAndCatchMessage(), "Licensee name is too long.");
    EXPECT_FALSE(sendButton()->isEnabled());

    DCSRequestCertificatesDialog empty;
    empty.show();
    typeInto(child<QLineEdit>(&empty, "licenseeField"), "Fritz");
    typeInto(child<QLineEdit>(&empty, "urlField"), "a.com");
    typeInto(child<QLineEdit>(&empty, "password"), "secret12");
    typeInto(child<QLineEdit>(&empty, "passwordRepeat"), "secret12");
    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(child<QPushButton>(&empty, "encryptButton"), Qt::LeftButton);
    EXPECT_EQ(shown, "Set Model first");
    EXPECT_FALSE(child<QPushButton>(&empty, "sendButton")->isEnabled());
}

TEST_F(DCSRequestCertificatesDialogTest, SendOpensTheMailLinkAndKeepsTheDialogOpen) {
    UrlCapture capture;
    fillInputs();
    encryptAndCatchMessage();
    QTest::mouseClick(sendButton(), Qt::LeftButton);

    ASSERT_EQ(capture.urls.size(), 1);
    const QString body = QUrlQuery(capture.urls.front()).queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains(view()->toPlainText()));
    EXPECT_TRUE(body.endsWith("Cinéma Fritz & Söhne"));
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Rejected);
}

// One click series is one request, as the desktop's double-click interval draws the line. The interval is
// raised where clicks must fall within it, so that a busy machine's late click still does.
TEST_F(DCSRequestCertificatesDialogTest, AClickSeriesOnSendIsOneRequest) {
    const int desktopInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const auto restoreInterval =
        qScopeGuard([&] { QGuiApplication::styleHints()->setMouseDoubleClickInterval(desktopInterval); });
    const auto click = [](QPushButton* send) { QTest::mouseClick(send, Qt::LeftButton); };
    const auto twoClicks = [&](int apart) {
        return [&click, apart](QPushButton* send) {
            click(send);
            QTest::qWait(apart);
            click(send);
        };
    };
    const struct {
        const char* name;
        int interval;
        std::function<void(QPushButton*)> clicks;
        int requests;
    } cases[] = {
        {"two clicks within the interval", 2000, twoClicks(100), 1},
        // What the desktop delivers for a double-click: a click, then the second press as a double-click.
        {"a double-click", 2000,
         [&](QPushButton* send) {
             click(send);
             QTest::mouseDClick(send, Qt::LeftButton);
             QTest::mouseRelease(send, Qt::LeftButton);
         },
         1},
        {"a series of three", 2000,
         [&](QPushButton* send) {
             for (int n = 0; n < 3; ++n)
                 click(send);
         },
         1},
        {"two clicks further apart than the interval", 200, twoClicks(400), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(c.interval);
        DCSRequestCertificatesDialog dialog;
        dialog.setModel(filledModel());
        dialog.show();
        fillInputs(&dialog);
        QTest::mouseClick(child<QPushButton>(&dialog, "encryptButton"), Qt::LeftButton);
        auto* send = child<QPushButton>(&dialog, "sendButton");
        ASSERT_TRUE(send->isEnabled());
        UrlCapture capture;
        c.clicks(send);
        QApplication::processEvents();
        EXPECT_EQ(capture.urls.size(), c.requests);
        if (!capture.urls.isEmpty())
            EXPECT_EQ(capture.urls.front(), capture.urls.back());
    }
}

} // namespace
