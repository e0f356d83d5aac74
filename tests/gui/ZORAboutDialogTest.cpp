/*
 * Tests the About dialog through its direct child labels, found by the order in which the dialog
 * creates them. They cover the title built from the application's registered names and the serial
 * number line. That line shows only for a non-empty number, as plain text, and hides for the empty
 * id of a security manager with no set. Other tests click the mailto contact link, check the fixed
 * size that grows with a longer version, and check logo scaling.
 */
#include "gui/ZORAboutDialog.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSSecurityManager.h"
#include "tests/security/UrlCapture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

using Hux::Tools::ZORAboutDialog;

namespace {

// The dialog's labels in the order it makes them: the logo, then the right column's title, version,
// contact and serial number.
QList<QLabel*> labels(const ZORAboutDialog& dialog) {
    // Relies on findChildren returning direct children in creation order.
    return dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

QList<QLabel*> textLabels(const ZORAboutDialog& dialog) {
    // Dropping the logo leaves index 0 title, 1 version, 2 contact, 3 serial number.
    return labels(dialog).mid(1);
}

QLabel* logoLabel(const ZORAboutDialog& dialog) {
    // value(0) yields nullptr when there are no labels, which the logo tests check before use.
    return labels(dialog).value(0);
}

} // namespace

TEST(ZORAboutDialog, StartsWithTheRegisteredNamesAndNoSerialNumber) {
    // Set before the dialog is built; the title joins them as "Org\nApp".
    QCoreApplication::setOrganizationName(QStringLiteral("Org"));
    QCoreApplication::setApplicationName(QStringLiteral("App"));
    ZORAboutDialog dialog(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint);
    const QList<QLabel*> labels = textLabels(dialog);
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Org\nApp"));
    EXPECT_EQ(labels[0]->font().weight(), QFont::Bold);
    // No serial number has been set yet, so its line starts hidden.
    EXPECT_TRUE(labels[3]->isHidden());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
}

TEST(ZORAboutDialog, ShowsTheSerialNumberOnlyWhenThereIsOneAndAsPlainText) {
    ZORAboutDialog dialog;
    QLabel* serial = textLabels(dialog)[3];
    // Markup is passed to show that it appears literally after the "S/N: " prefix.
    dialog.setSerialNumber(QStringLiteral("<b>1234</b>"));
    EXPECT_FALSE(serial->isHidden());
    EXPECT_EQ(serial->text(), QStringLiteral("S/N: <b>1234</b>"));
    EXPECT_EQ(serial->textFormat(), Qt::PlainText);
    EXPECT_TRUE(serial->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // An empty number hides the line again.
    dialog.setSerialNumber(QString());
    EXPECT_TRUE(serial->isHidden());
}

// Without a set of its own the tool's id is the empty id, and About shows no S/N line for it.
TEST(ZORAboutDialog, ShowsNoSerialNumberLineForTheIdOfAnEmptySet) {
    TestSupport::TempDir folder;
    // The private key folder is empty, so init() finds no certificate set.
    ZAzuvUdi::DCSSecurityManager manager("kelvorakdmgen", nullptr, nullptr);
    manager.setPrivateKeyDir(folder.path());
    manager.init();
    ASSERT_FALSE(manager.getCertificateSetExists());

    ZORAboutDialog dialog;
    // A shown number first, so that hiding the line is a real change.
    dialog.setSerialNumber(QStringLiteral("1234"));
    dialog.setSerialNumber(QString::fromStdString(manager.getServerId()));
    EXPECT_TRUE(textLabels(dialog)[3]->isHidden());
}

TEST(ZORAboutDialog, ContactLinkOpensTheMailProgramWithTheAddress) {
    // Collects the URLs the click asks to open; exactly one mailto URL is expected.
    UrlCapture mail;
    ZORAboutDialog dialog;
    dialog.setContact(ZAzuvUdi::s_strSupportEmail);
    QLabel* contact = textLabels(dialog)[2];
    EXPECT_EQ(contact->text(), QStringLiteral("Contact: <a href=\"mailto:") + ZAzuvUdi::s_strSupportEmail +
                                   QStringLiteral("\">") + ZAzuvUdi::s_strSupportEmail +
                                   QStringLiteral("</a>"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The link is the right end of the right-aligned line.
    const QPoint onLink(contact->width() - 4, contact->height() / 2);
    // The click lands 4 px inside the right edge, at mid height.
    QTest::mouseClick(contact, Qt::LeftButton, Qt::NoModifier, onLink);
    ASSERT_EQ(mail.urls.size(), 1);
    EXPECT_EQ(mail.urls[0], QUrl(QStringLiteral("mailto:") + ZAzuvUdi::s_strSupportEmail));
}

TEST(ZORAboutDialog, GrowsToFitALongerVersionAndCannotBeResized) {
    ZORAboutDialog dialog;
    dialog.setVersion(QStringLiteral("1.4.7"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int before = dialog.width();
    dialog.setVersion(QStringLiteral("1.4.7 built for a very long and descriptive distribution name"));
    // Forces the layout to apply the new size hint before the width is read.
    dialog.layout()->activate();
    EXPECT_GT(dialog.width(), before);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(textLabels(dialog)[1]->text(),
              QStringLiteral("1.4.7 built for a very long and descriptive distribution name"));
}

TEST(ZORAboutDialog, ScalesTheLogoIntoItsBoxKeepingTheAspectRatio) {
    const struct {
        QSize given;
        QSize shown;
    } cases[] = {{{400, 100}, {200, 50}}, {{100, 100}, {79, 79}}};
    for (const auto& c : cases) {
        ZORAboutDialog dialog;
        QPixmap logo(c.given);
        logo.fill(Qt::red);
        dialog.setLogo(logo);
        ASSERT_NE(logoLabel(dialog), nullptr);
        EXPECT_EQ(logoLabel(dialog)->pixmap().size(), c.shown) << c.given.width() << "x" << c.given.height();
    }
}

TEST(ZORAboutDialog, ShippedLogoLoadsFromTheResources) {
    const QPixmap logo(ZAzuvUdi::s_strApplicationLogo);
    ASSERT_FALSE(logo.isNull());
    ZORAboutDialog dialog;
    dialog.setLogo(logo);
    const QSize shown = logoLabel(dialog)->pixmap().size();
    // Whichever side limits the shipped logo reaches its bound: width 200 or height 79.
    EXPECT_TRUE(shown.width() == 200 || shown.height() == 79) << shown.width() << "x" << shown.height();
}
