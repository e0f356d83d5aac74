/*
 * Tests of the signature setup dialog, driven through its widgets by object name and through its
 * public setters and check methods. Each test builds a dialog over a QSettings INI file in a fresh
 * temporary folder, and installs a scripted file chooser as the default so the dialog's file
 * buttons take their picks from its answer list. Results are read back three ways: from the
 * "Signature" group after a sync, from widget state, and from message boxes caught while a click
 * runs. The cases cover loading stored values, writing them on OK, the order of the signature
 * checks, Cancel restoring an opening's starting state, and writes that fail.
 */
#include "security/DCSSignatureSetupDialog.h"

#include "security/DCSCertificate.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSUserPassword.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/security/SignerSetupFixture.h"
#include "tests/support/TextSettingSpellings.h"
#include "tests/support/WidgetTestTools.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

using namespace ZAzuvUdi;
using namespace SignerSetupFixture;

namespace {

using TestSupport::child;
using TestSupport::typeInto;

// Clicks the standard button inside the dialog's "buttonBox", so the dialog's own accept or reject
// handling runs, including its checks and message boxes, rather than calling accept() directly.
void click(const QDialog& dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(child<QDialogButtonBox>(&dialog, "buttonBox")->button(which), Qt::LeftButton);
}

// Clicks a push button found by object name, for buttons outside the button box such as the add,
// remove and file-choice buttons.
void clickButton(const QDialog& dialog, const char* name) {
    QTest::mouseClick(child<QPushButton>(&dialog, name), Qt::LeftButton);
}

// Gives each test its own temporary folder, settings file and scripted chooser, so values written
// by one test never reach another.
class DCSSignatureSetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // INI format keeps the settings as a plain text file in the temporary folder, which the
        // tests write by hand, read back byte for byte and inspect for file mode.
        m_settings = std::make_unique<QSettings>(q(m_dir.file("settings.ini")), QSettings::IniFormat);
        // From here on the dialog's file buttons ask this chooser, which hands out its queued
        // answers one per call and records the caption, filter and start folder of each call.
        Hux::ZORIFileChooser::setDefault(m_chooser);
    }
    // Clears the default so no later test's dialog asks a chooser that belongs to a finished
    // fixture.
    void TearDown() override { Hux::ZORIFileChooser::setDefault(nullptr); }

    QVariant stored(const QString& key) {
        // sync() flushes pending changes and rereads the file, so the value reflects what is on
        // disk, whoever wrote it.
        m_settings->sync();
        return m_settings->value("Signature/" + key);
    }
    // Lists the keys of the "Signature" group only, sorted so that comparisons with literal lists
    // do not depend on the order QSettings returns.
    QStringList storedKeys() {
        m_settings->sync();
        m_settings->beginGroup("Signature");
        QStringList keys = m_settings->childKeys();
        m_settings->endGroup();
        keys.sort();
        return keys;
    }

    // Declared before m_settings, so the folder exists when the settings object is built in SetUp
    // and is removed only after that object is destroyed.
    TestSupport::TempDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Shared, because the same chooser is also held as the default set in SetUp.
    std::shared_ptr<ScriptedChooser> m_chooser = std::make_shared<ScriptedChooser>();
};

TEST_F(DCSSignatureSetupDialogTest, EmptySettingsGiveEmptyForm) {
    // The third and fourth flags are both true here. With that setting the enable group and the
    // request button exist, and a form with no stored values shows nothing, unticked, with the
    // password masked.
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, true, true);
    EXPECT_EQ(dialog.windowTitle(), "Signature Setup");
    EXPECT_TRUE(dialog.getSignerCertificateFile().isEmpty());
    EXPECT_TRUE(dialog.getSignerPrivateKeyFile().isEmpty());
    EXPECT_TRUE(dialog.getSignerCertificateChain().isEmpty());
    EXPECT_TRUE(dialog.getSignerPrivateKeyPassword().isEmpty());
    EXPECT_FALSE(child<QCheckBox>(&dialog, "savePassword")->isChecked());
    EXPECT_FALSE(child<QGroupBox>(&dialog, "signatureEnabled")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&dialog, "signerPrivateKeyPassword")->echoMode(), QLineEdit::Password);
    EXPECT_NE(dialog.findChild<QPushButton*>("requestButton"), nullptr);

    // With both flags false the dialog builds none of the enable group, the request button or the
    // import button.
    DCSSignatureSetupDialog plain(m_settings.get(), nullptr, false, false);
    EXPECT_EQ(plain.findChild<QGroupBox*>("signatureEnabled"), nullptr);
    EXPECT_EQ(plain.findChild<QPushButton*>("requestButton"), nullptr);
    EXPECT_EQ(plain.findChild<QPushButton*>("importButton"), nullptr);
}

// Stored chain items are read from index 0 upward and reading stops at the first missing index.
// Here _1 is absent, so _2 is never read and the chain holds only a.pem.
TEST_F(DCSSignatureSetupDialogTest, LoadsChainUpToFirstGapAndShowsUndecryptablePasswordAsStored) {
    m_settings->beginGroup("Signature");
    m_settings->setValue("SignerCertificateFile", "/certs/leaf.pem");
    m_settings->setValue("SignerPrivateKeyFile", "/certs/leaf.key");
    m_settings->setValue("SignerPrivateKeyFilePassword", "not-a-stored-form");
    m_settings->setValue("SignerCertificateChainItem_0", "/certs/a.pem");
    m_settings->setValue("SignerCertificateChainItem_2", "/certs/c.pem");
    m_settings->setValue("SignatureEnabled", true);
    m_settings->endGroup();

    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, true, false);
    EXPECT_EQ(dialog.getSignerCertificateFile(), "/certs/leaf.pem");
    EXPECT_EQ(dialog.getSignerPrivateKeyFile(), "/certs/leaf.key");
    EXPECT_EQ(dialog.getSignerCertificateChain(), QStringList{"/certs/a.pem"});
    // The stored password cannot be decoded as a stored form, so the field shows it exactly as it
    // is in the file.
    EXPECT_EQ(child<QLineEdit>(&dialog, "signerPrivateKeyPassword")->text(), "not-a-stored-form");
    // The box is ticked because a stored password exists, even one that did not decode.
    EXPECT_TRUE(child<QCheckBox>(&dialog, "savePassword")->isChecked());
    EXPECT_TRUE(child<QGroupBox>(&dialog, "signatureEnabled")->isChecked());
}

TEST_F(DCSSignatureSetupDialogTest, OkWritesTheGroupWithSaveFormAndRenumberedChain) {
    m_settings->beginGroup("Signature");
    // Four stale numbered items, so any leftover _2 or _3 would still show after OK writes a chain
    // of only two.
    for (int n = 0; n < 4; ++n)
        m_settings->setValue(QString("SignerCertificateChainItem_%1").arg(n), "/stale.pem");
    // The un-numbered key is the one that remembers the last chain file added as a start folder,
    // and OK must remove it.
    m_settings->setValue("SignerCertificateChainItem", "/last-added.pem");
    m_settings->endGroup();
    m_settings->sync();

    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, true);
    dialog.show();
    fillValid(dialog);
    // The fixture's key opens with this password, so the check run by OK succeeds.
    typeInto(child<QLineEdit>(&dialog, "signerPrivateKeyPassword"), q(s_keyPassword));
    child<QCheckBox>(&dialog, "savePassword")->setChecked(true);
    click(dialog, QDialogButtonBox::Ok);

    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const auto& files = chain().files;
    // The exact key list proves that the stale items and the start-folder key are gone.
    // SignatureEnabled is absent because this dialog has no enable group.
    EXPECT_EQ(storedKeys(),
              (QStringList{"SignerCertificateChainItem_0", "SignerCertificateChainItem_1",
                           "SignerCertificateFile", "SignerPrivateKeyFile", "SignerPrivateKeyFilePassword"}));
    EXPECT_EQ(stored("SignerCertificateChainItem_0").toString(), q(files.root));
    EXPECT_EQ(stored("SignerCertificateChainItem_1").toString(), q(files.intermediate));
    EXPECT_EQ(stored("SignerCertificateFile").toString(), q(files.leaf));
    EXPECT_EQ(stored("SignerPrivateKeyFile").toString(), q(files.leafKey));
    const QString saved = stored("SignerPrivateKeyFilePassword").toString();
    // The stored value differs from the typed text, yet decoding it with setSavePassword gives the
    // typed password back.
    EXPECT_NE(saved, q(s_keyPassword));
    DCSUserPassword password;
    password.setSavePassword(saved.toStdString());
    EXPECT_EQ(password.getUserPassword(), s_keyPassword);
    EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), q(s_keyPassword));

    // Once a password is saved, the settings file must be readable and writable by its owner only:
    // the permission bits masked with 0777 must equal 0600.
    struct stat info {};
    ASSERT_EQ(::stat(m_dir.file("settings.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Unticked, the next OK removes the stored password.
    dialog.show();
    // The dialog is shown again and the box unticked; that alone is enough for the next OK to drop
    // the key.
    child<QCheckBox>(&dialog, "savePassword")->setChecked(false);
    click(dialog, QDialogButtonBox::Ok);
    EXPECT_FALSE(storedKeys().contains("SignerPrivateKeyFilePassword"));
}

// Every text of the group is shown as settings.ini spells it; an OK that changes nothing and a Cancel
// leave the file as it was.
TEST_F(DCSSignatureSetupDialogTest, TextsAreShownAsWrittenAndAnUnchangedOkKeepsThem) {
    // Each spelling case supplies three parallel forms: a name for the trace, the text the dialog
    // should show ("meant"), and the raw text placed in the INI file ("written"). All the lists
    // are indexed together by i, so index i of each belongs to the same case.
    const TestSupport::TestChain made = TestSupport::CertificateFactory::makeChain();
    const std::string settingsFile = m_dir.file("settings.ini");
    const std::string base = m_dir.path() + "/";
    // Builds the spelling cases for the temporary folder followed by a file name; the empty name
    // gives the folder itself.
    const auto spelled = [&](const char* file) { return TestSupport::textSpellings(base, file); };
    const auto folders = spelled("");
    const auto leaves = spelled("/leaf.pem");
    const auto keys = spelled("/leaf.key.pem");
    const auto roots = spelled("/root.pem");
    const auto intermediates = spelled("/intermediate.pem");
    // Password spellings are paired by index with the folder spellings, one password per case.
    const auto passwords = TestSupport::textSpellings();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i].name);
        QDir().mkpath(q(folders[i].meant));
        // The chain and key are written into the folder as meant, with the key locked by the meant
        // password, so the shown password must actually open the key.
        TestSupport::CertificateFactory::writeChain(made, folders[i].meant, passwords[i].meant);
        // The INI text is written by hand so the raw spellings reach the file exactly, without
        // QSettings re-encoding them.
        const std::string written = "[Signature]\nSignerCertificateFile=" + leaves[i].written +
                                    "\nSignerPrivateKeyFile=" + keys[i].written +
                                    "\nSignerPrivateKeyFilePassword=" + passwords[i].written +
                                    "\nSignerCertificateChainItem_0=" + roots[i].written +
                                    "\nSignerCertificateChainItem_1=" + intermediates[i].written + "\n";
        TestSupport::writeFile(settingsFile, written);
        // Rereads the hand-written file into m_settings before the dialog loads from it.
        m_settings->sync();
        // Catches every message box raised while it lives; an empty list means OK passed its check
        // silently.
        BoxCatcher boxes;
        DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
        dialog.show();
        EXPECT_EQ(child<QLineEdit>(&dialog, "signerCertificate")->text(), q(leaves[i].meant));
        EXPECT_EQ(child<QLineEdit>(&dialog, "signerPrivateKey")->text(), q(keys[i].meant));
        // No stored form: the password is shown as written, and it is what opens the key.
        EXPECT_EQ(child<QLineEdit>(&dialog, "signerPrivateKeyPassword")->text(), q(passwords[i].meant));
        EXPECT_EQ(dialog.getSignerCertificateChain(),
                  QStringList({q(roots[i].meant), q(intermediates[i].meant)}));
        click(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // gtest builds the streamed message only when the expectation fails, so front() is reached
        // only when the list is not empty.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().detail.toStdString();
        EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), q(passwords[i].meant));
        // Byte equality shows that an OK with nothing changed leaves every raw spelling in the
        // file as it was.
        EXPECT_EQ(TestSupport::readFile(settingsFile), written);
    }

    // A spelling that cannot be known is named on standard error and shown as nothing; Cancel keeps it.
    const std::string written =
        "[Signature]\nSignerCertificateFile=" + TestSupport::s_unknowableSpelling + "\n";
    TestSupport::writeFile(settingsFile, written);
    m_settings->sync();
    // Capture starts before construction because the refusal is printed while the dialog loads the
    // settings, not when it is shown.
    testing::internal::CaptureStderr();
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              TestSupport::unknowableSpellingRefusal("Signature/SignerCertificateFile", settingsFile) + "\n");
    dialog.show();
    EXPECT_EQ(child<QLineEdit>(&dialog, "signerCertificate")->text(), QString());
    click(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(TestSupport::readFile(settingsFile), written);
}

// An installed program's settings name example signer files that it does not have. Its window's start
// checks them hidden and the person then opens the dialog: nothing is said on standard error, each file
// that is not there is marked while its path stays as written, and the files are looked at again at each
// opening. OK still checks them, and with signing off stores the chain keys as before.
TEST_F(DCSSignatureSetupDialogTest, FilesThatAreNotThereAreMarkedWithoutAWordOnStandardError) {
    // The folder and file names contain spaces, and none of these files exist at first.
    const std::string folder = m_dir.file("Example Certificates/Example Signer Certificates");
    const QString leaf = q(folder + "/Example Signer Leaf.crt");
    const QString key = q(folder + "/Example Signer Leaf.privkey.pem");
    const QStringList chainFiles = {q(folder + "/Example Signer Intermediate 2.crt"),
                                    q(folder + "/Example Signer Intermediate 1.crt"),
                                    q(folder + "/Example Signer Root.crt")};
    m_settings->beginGroup("Signature");
    m_settings->setValue("SignerCertificateFile", leaf);
    m_settings->setValue("SignerPrivateKeyFile", key);
    m_settings->setValue("SignerPrivateKeyFilePassword", "example");
    for (int n = 0; n < chainFiles.size(); ++n)
        m_settings->setValue(QString("SignerCertificateChainItem_%1").arg(n), chainFiles[n]);
    m_settings->endGroup();
    m_settings->sync();
    const std::string settingsFile = m_dir.file("settings.ini");
    const std::string written = TestSupport::readFile(settingsFile);

    // What the program says goes through this stream; the offscreen platform's own notes do not.
    std::ostringstream said;
    // Redirects std::cerr into a string; the scope guard puts the real buffer back even if an
    // ASSERT leaves the test early.
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const auto putBack = qScopeGuard([&] { std::cerr.rdbuf(standardError); });
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, true);
    // accept() on the hidden dialog runs the check against missing files. It must fail without
    // printing, without writing and without an Accepted result.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.show();
    // Waits until the window is exposed, so everything the dialog does on showing has run while
    // the stream is still redirected.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Restored early so later gtest output goes to the real standard error; the guard restoring it
    // again at scope end does no harm.
    std::cerr.rdbuf(standardError);
    EXPECT_EQ(said.str(), "");
    EXPECT_EQ(TestSupport::readFile(settingsFile), written);

    auto* list = child<QListWidget>(&dialog, "signerCertificateChain");
    const auto joined = [](const QStringList& lines) { return lines.join('\n').toStdString(); };
    // Renders the state of the marks as one string, so a single comparison covers all of it. Each
    // chain row is shown as "text | tooltip", then each missing-file action with its tooltip, or "
    // hidden" when it is absent or invisible.
    const auto marks = [&] {
        QStringList shown;
        for (int row = 0; row < list->count(); ++row)
            shown << list->item(row)->text() + " | " + list->item(row)->toolTip();
        for (const char* name : {"signerCertificateMissing", "signerPrivateKeyMissing"}) {
            const QAction* mark = dialog.findChild<QAction*>(name);
            shown << QString(name) + (mark && mark->isVisible() ? " | " + mark->toolTip() : " hidden");
        }
        return joined(shown);
    };
    // A missing chain file shows " (missing)" after its path in the row text, and the notice as
    // its tooltip.
    const QString missing = " (missing) | This file does not exist.";
    EXPECT_EQ(marks(), joined({chainFiles[0] + missing, chainFiles[1] + missing, chainFiles[2] + missing,
                               "signerCertificateMissing | This file does not exist.",
                               "signerPrivateKeyMissing | This file does not exist."}));
    // The fields keep the stored paths unchanged; only the marks show the files are absent.
    EXPECT_EQ(child<QLineEdit>(&dialog, "signerCertificate")->text(), leaf);
    EXPECT_EQ(child<QLineEdit>(&dialog, "signerPrivateKey")->text(), key);
    EXPECT_EQ(dialog.getSignerCertificateChain(), chainFiles);
    // Loading leaves no current row, so Remove starts disabled.
    EXPECT_FALSE(child<QPushButton>(&dialog, "removeChainButton")->isEnabled());

    {
        BoxCatcher catcher;
        // A visible OK reports the failure in exactly one box whose detail names the leaf path,
        // keeps the dialog open and writes nothing.
        click(dialog, QDialogButtonBox::Ok);
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_TRUE(catcher.boxes[0].detail.contains(leaf)) << catcher.boxes[0].detail.toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(TestSupport::readFile(settingsFile), written);
    }

    // Two of the files come into place while the dialog is closed; the field's mark goes as it is typed.
    click(dialog, QDialogButtonBox::Cancel);
    // Only the leaf and the last chain file are created. Reopening must clear exactly those two
    // marks, leaving the first chain rows and the key marked.
    QDir().mkpath(q(folder));
    TestSupport::writeFile(leaf.toStdString(), TestSupport::readFile(chain().files.leaf));
    TestSupport::writeFile(chainFiles[2].toStdString(), TestSupport::readFile(chain().files.root));
    dialog.show();
    // The now-present chain file's row reads "path | ", with no suffix and an empty tooltip.
    EXPECT_EQ(marks(), joined({chainFiles[0] + missing, chainFiles[1] + missing, chainFiles[2] + " | ",
                               "signerCertificateMissing hidden",
                               "signerPrivateKeyMissing | This file does not exist."}));
    // Typing a path to an existing key hides the key's mark at once, without reopening the dialog.
    typeInto(child<QLineEdit>(&dialog, "signerPrivateKey"), q(chain().files.leafKey));
    EXPECT_TRUE(marks().ends_with("signerPrivateKeyMissing hidden"));
    click(dialog, QDialogButtonBox::Cancel);

    // With the enable group present but unticked (no SignatureEnabled is stored), OK stores
    // without checking. So the three chain keys are kept as they were, even though two of the
    // files are still missing, and SignatureEnabled is added.
    DCSSignatureSetupDialog signingOff(m_settings.get(), nullptr, true, false);
    signingOff.show();
    click(signingOff, QDialogButtonBox::Ok);
    EXPECT_EQ(signingOff.result(), QDialog::Accepted);
    EXPECT_EQ(storedKeys(),
              (QStringList{"SignatureEnabled", "SignerCertificateChainItem_0", "SignerCertificateChainItem_1",
                           "SignerCertificateChainItem_2", "SignerCertificateFile", "SignerPrivateKeyFile",
                           "SignerPrivateKeyFilePassword"}));
    for (int n = 0; n < chainFiles.size(); ++n)
        EXPECT_EQ(stored(QString("SignerCertificateChainItem_%1").arg(n)).toString(), chainFiles[n]);
}

// Remove takes the current row, so it can be clicked only while there is one.
TEST_F(DCSSignatureSetupDialogTest, RemoveIsEnabledOnlyWhileARowCanBeRemoved) {
    const auto& files = chain().files;
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.show();
    auto* list = child<QListWidget>(&dialog, "signerCertificateChain");
    auto* remove = child<QPushButton>(&dialog, "removeChainButton");
    EXPECT_FALSE(remove->isEnabled());

    // The two answers are used in order by the two add clicks that follow.
    m_chooser->answers = {q(files.root), q(files.intermediate)};
    clickButton(dialog, "addChainButton");
    // An added row becomes current, so Remove is enabled as soon as one row exists.
    EXPECT_TRUE(remove->isEnabled());
    clickButton(dialog, "addChainButton");
    // Added files go on top, so the current row is the intermediate, and removing it leaves the
    // root.
    clickButton(dialog, "removeChainButton");
    EXPECT_EQ(dialog.getSignerCertificateChain(), QStringList{q(files.root)});
    // After a removal the remaining row is current, so Remove stays enabled until the list is
    // empty.
    EXPECT_TRUE(remove->isEnabled());
    clickButton(dialog, "removeChainButton");
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(remove->isEnabled());

    // A chain set from outside has no current row until a person picks one.
    dialog.setSignerCertificateChain({q(files.intermediate), q(files.root)});
    EXPECT_FALSE(remove->isEnabled());
    // Clicking the centre of row 1, the root, makes it current, so Remove then leaves only the
    // intermediate.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_TRUE(remove->isEnabled());
    clickButton(dialog, "removeChainButton");
    EXPECT_EQ(dialog.getSignerCertificateChain(), QStringList{q(files.intermediate)});
}

// One way to break an otherwise valid form, together with the failure the check must then report.
struct CheckCase {
    const char* name;
    // Changes the valid form into a failing one.
    std::function<void(DCSSignatureSetupDialog&, const TestSupport::TempDir&)> spoil;
    std::string expected; // the failure text, or its start when `whole` is false
    bool whole;
    // When the key was opened, the dialog remembers the fixture password that opened it; otherwise
    // the remembered password stays empty.
    bool keyOpened; // whether the check got as far as opening the key
};

// Writes a certificate made from the spec as PEM into the folder and returns its full path.
std::string writePem(const TestSupport::TempDir& dir, const std::string& name,
                     const TestSupport::CertSpec& spec) {
    const std::string file = dir.file(name);
    TestSupport::writeFile(file, TestSupport::CertificateFactory::makePEM(spec));
    return file;
}

// A leaf issued directly by its root, with the leaf key under the fixture's password.
void useChainOfTwo(DCSSignatureSetupDialog& dialog, const TestSupport::TempDir& dir) {
    const DCSPrivateKey rootKey;
    const DCSPrivateKey leafKey;
    DCSCertificateInfo name;
    name.setOrganizationName("kdm-test.example");
    name.setOrganizationalUnitName("units.kdm-test.example");
    DCSCertificate root;
    name.setCommonName(".root.kdm-test.example");
    root.setSubject(name);
    // The root passes itself and its own key as the issuer, so it is self-signed.
    root.sign(&rootKey, &root, &rootKey, DCSCertType::Root);
    DCSCertificate leaf;
    name.setCommonName("SM.leaf.kdm-test.example");
    leaf.setSubject(name);
    // The leaf is given leafKey and issued by the root, signed with rootKey.
    leaf.sign(&leafKey, &root, &rootKey, DCSCertType::Leaf);
    root.save(dir.file("root2.pem"), DCSCertFormat::PEM);
    leaf.save(dir.file("leaf2.pem"), DCSCertFormat::PEM);
    leafKey.save(dir.file("leaf2.key.pem"), s_keyPassword);
    dialog.setSignerCertificateFile(q(dir.file("leaf2.pem")));
    dialog.setSignerPrivateKeyFile(q(dir.file("leaf2.key.pem")));
    dialog.setSignerCertificateChain({q(dir.file("root2.pem"))});
}

TEST_F(DCSSignatureSetupDialogTest, CheckFailsInOrderWithItsText) {
    const auto& files = chain().files;
    // The expected text for a wrong password is produced by opening the fixture key with the
    // stored form of "wrong123" and capturing the message raised. The test therefore follows
    // whatever the key library says rather than a fixed string.
    const std::string wrongPassword = TestSupport::messageOf([&] {
        DCSUserPassword stored;
        stored.setUserPassword("wrong123");
        DCSPrivateKey(files.leafKey, stored.getCryptedPassword());
    });
    const std::vector<CheckCase> cases = {
        {"no certificate", [](auto& d, auto&) { d.setSignerCertificateFile(""); },
         "Load public signer certificate first.", true, false},
        {"no chain", [](auto& d, auto&) { d.setSignerCertificateChain({}); },
         "Create public signer certificate chain first.", true, false},
        {"unreadable certificate",
         [](auto& d, auto& dir) {
             TestSupport::writeFile(dir.file("junk.pem"), "junk");
             d.setSignerCertificateFile(q(dir.file("junk.pem")));
         },
         "Loading certificate failed.\n", false, false},
        // Refused for its period before the key, which would open and not fit, is touched.
        {"expired",
         [](auto& d, auto& dir) {
             TestSupport::CertSpec spec;
             // 86400 seconds is one day: the certificate was valid from 20 days ago until
             // yesterday, so it is expired now.
             spec.notBeforeFromNow = -20 * 86400;
             spec.notAfterFromNow = -86400;
             d.setSignerCertificateFile(q(writePem(dir, "expired.pem", spec)));
         },
         "Validity expired on ", false, false},
        {"not a leaf", [&](auto& d, auto&) { d.setSignerCertificateFile(q(files.intermediate)); },
         "Public Signer Certificate must be a leaf certificate.", true, false},
        {"key of another certificate",
         [](auto& d, auto& dir) {
             const DCSPrivateKey other;
             other.save(dir.file("other.key.pem"), s_keyPassword);
             d.setSignerPrivateKeyFile(q(dir.file("other.key.pem")));
         },
         "The selected Private RSA Key File does not fit the Public Signer Certificate!", true, true},
        // Both the typed password and its stored form fail; the second attempt's text is reported.
        {"wrong password", [](auto& d, auto&) { d.setSignerPrivateKeyPassword("wrong123"); }, wrongPassword,
         true, false},
        // Certificates that do not link up at all are refused while the chain is put in order.
        {"chain without its intermediate",
         [&](auto& d, auto&) { d.setSignerCertificateChain({q(files.root)}); },
         "Certificate chain is invalid. The chain is not complete or contains unassociated certificates.",
         true, true},
        // A complete chain of two only earns the note about three certificates, which is not enough.
        {"chain of two", [](auto& d, auto& dir) { useChainOfTwo(d, dir); },
         "Certificate chain is not valid! ", false, true},
        {"chain file without a certificate",
         [&](auto& d, auto& dir) {
             TestSupport::writeFile(dir.file("empty.pem"), "no certificate here\n");
             d.setSignerCertificateChain({q(files.intermediate), q(dir.file("empty.pem"))});
         },
         "The certificate chain file \"", false, true},
    };
    // The cases are listed in the order the check runs. Each breaks one step of a valid form, and
    // the reported message must come from the first step that fails.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and dialog per case, so files and state from one case cannot reach the
        // next.
        TestSupport::TempDir dir;
        DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
        fillValid(dialog);
        c.spoil(dialog, dir);
        // Hidden, as at start-up: the failure is returned, no message box appears and nothing is written.
        const Hux::ZORRetVal result = dialog.acceptSettings();
        EXPECT_EQ(result.getCode(), -1);
        const std::string& message = result.getMessage();
        if (c.whole) {
            EXPECT_EQ(message, c.expected);
        } else {
            // In a prefix match the message must also be longer than the prefix, so the variable
            // tail, such as the expiry date or the file name, is present.
            EXPECT_TRUE(message.starts_with(c.expected) && message.size() > c.expected.size()) << message;
        }
        EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), c.keyOpened ? q(s_keyPassword) : QString());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // m_settings is shared by every case, so the group being empty after each one shows that
        // no failing case wrote anything.
        EXPECT_TRUE(storedKeys().isEmpty());
    }
}

// The chain chooser offers DER and Base64 files besides PEM; what it takes is read at OK, not dropped.
TEST_F(DCSSignatureSetupDialogTest, ChainFilesAreReadInEveryFormOffered) {
    TestSupport::TempDir dir;
    // The root is written as DER and the intermediate as Base64, both formats the chain chooser
    // offers besides PEM.
    TestSupport::CertificateFactory::writeDer(DCSCertificate(chain().files.root), dir.file("root.der"));
    TestSupport::CertificateFactory::writeBase64(DCSCertificate(chain().files.intermediate),
                                                 dir.file("intermediate.cer"));

    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.show();
    fillValid(dialog);
    dialog.setSignerCertificateChain({});
    BoxCatcher catcher;
    m_chooser->answers = {q(dir.file("root.der")), q(dir.file("intermediate.cer"))};
    clickButton(dialog, "addChainButton");
    clickButton(dialog, "addChainButton");
    click(dialog, QDialogButtonBox::Ok);

    // Any box at all means a chain file was not read, and it is reported with its text and detail.
    for (const CaughtBox& box : catcher.boxes)
        ADD_FAILURE() << box.text.toStdString() << "\n" << box.detail.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The intermediate was added last and so sits on top; OK stores it as item 0.
    EXPECT_EQ(stored("SignerCertificateChainItem_0").toString(), q(dir.file("intermediate.cer")));
    EXPECT_EQ(stored("SignerCertificateChainItem_1").toString(), q(dir.file("root.der")));
}

TEST_F(DCSSignatureSetupDialogTest, RemembersThePassPhraseThatOpenedTheKey) {
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    fillValid(dialog);
    // Chain files in any order.
    dialog.setSignerCertificateChain({q(chain().files.intermediate), q(chain().files.root)});
    EXPECT_EQ(dialog.checkSignature().getCode(), 0);
    EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), q(s_keyPassword));

    // A wrong password leaves the remembered one as it was.
    dialog.setSignerPrivateKeyPassword("wrong123");
    // A key that fails to open with this password returns -1 and keeps the password remembered
    // from the last key that opened.
    EXPECT_EQ(dialog.checkSignerPrivateKey(nullptr).getCode(), -1);
    EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), q(s_keyPassword));

    // A key that opens but belongs to another certificate is still remembered with what opened it.
    TestSupport::TempDir dir;
    const DCSPrivateKey other;
    other.save(dir.file("other.key.pem"), "other123");
    dialog.setSignerPrivateKeyFile(q(dir.file("other.key.pem")));
    dialog.setSignerPrivateKeyPassword("other123");
    // The key opens with other123 but does not match the certificate. The password is still
    // remembered, because it opened the key.
    EXPECT_EQ(dialog.checkSignature().getMessage(),
              "The selected Private RSA Key File does not fit the Public Signer Certificate!");
    EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), "other123");
}

TEST_F(DCSSignatureSetupDialogTest, OwnSetKeyOpensWithTypedPasswordAndRemembersStoredForm) {
    namespace F = KeyPairSetFixture;
    // Copies the fixture's own certificate, key and chain files into the temporary folder, under
    // the names read back through F::path.
    F::copyInto(m_dir.path(), false);
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.setSignerCertificateFile(q(F::path(m_dir.path(), ".cert.sha256.crt")));
    dialog.setSignerPrivateKeyFile(q(F::path(m_dir.path(), ".privkey.pem")));
    dialog.setSignerCertificateChain({q(F::path(m_dir.path(), ".chain.sha256.pem"))});
    dialog.setSignerPrivateKeyPassword(q(F::s_password));

    const Hux::ZORRetVal result = dialog.checkSignature();
    EXPECT_EQ(result.getCode(), 0) << result.getMessage();
    DCSUserPassword password;
    password.setUserPassword(F::s_password);
    // For this key the remembered password is the stored form that DCSUserPassword makes from the
    // typed password, not the typed text itself.
    EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), q(password.getCryptedPassword()));
}

TEST_F(DCSSignatureSetupDialogTest, FailedOkShowsErrorBoxAndKeepsDialogOpen) {
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.show();
    BoxCatcher catcher;
    // An empty form fails at the first check, the missing certificate, whose text becomes the
    // box's detail.
    click(dialog, QDialogButtonBox::Ok);

    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].title, "Error");
    EXPECT_EQ(catcher.boxes[0].text, "An error occured while checking the signature.");
    EXPECT_EQ(catcher.boxes[0].detail, "Load public signer certificate first.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(storedKeys().isEmpty());
}

// A typed password is a try that may fail: a wrong one, then OK, shows OpenSSL's words in the box's
// details and nothing on standard error. A key file that cannot be opened is said there, once.
TEST_F(DCSSignatureSetupDialogTest, AWrongTypedPasswordSaysNothingOnStandardError) {
    // A wrong password must be reported only in the box's detail. A key file that cannot be opened
    // must also appear on standard error, exactly once.
    const struct {
        const char* name;
        bool missingKey;
        QString detailHas;
        std::string said;
    } cases[] = {
        {"wrong password", false, "bad decrypt", ""},
        {"key file that cannot be opened", true, "Opening file", "Opening file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
        fillValid(dialog);
        if (c.missingKey)
            dialog.setSignerPrivateKeyFile(q(dir.file("gone.key.pem")));
        dialog.show();
        typeInto(child<QLineEdit>(&dialog, "signerPrivateKeyPassword"), "wrong123");
        std::ostringstream said;
        // Redirected only after typing and showing, so only what the OK click prints is captured.
        std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
        const auto putBack = qScopeGuard([&] { std::cerr.rdbuf(standardError); });
        BoxCatcher catcher;
        click(dialog, QDialogButtonBox::Ok);
        std::cerr.rdbuf(standardError);
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_TRUE(catcher.boxes[0].detail.contains(c.detailHas)) << catcher.boxes[0].detail.toStdString();
        const std::string text = said.str();
        if (c.said.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
            // find and rfind agree only when the text occurs exactly once.
            EXPECT_EQ(text.find(c.said), text.rfind(c.said)) << "said twice: " << text;
        }
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(DCSSignatureSetupDialogTest, DisabledSigningStoresWithoutCheck) {
    // The third flag gives an enable group that starts unticked. acceptSettings then stores
    // without checking, so a path to a file that does not exist is accepted with code 0.
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, true, false);
    dialog.setSignerCertificateFile("/not/checked.pem");
    EXPECT_EQ(dialog.acceptSettings().getCode(), 0);
    EXPECT_EQ(stored("SignatureEnabled").toBool(), false);
    // toBool() of a missing key is also false, so this separately confirms that false was written
    // explicitly.
    EXPECT_TRUE(storedKeys().contains("SignatureEnabled"));
    EXPECT_EQ(stored("SignerCertificateFile").toString(), "/not/checked.pem");
}

// The state restored is the one accepted by the first OK. It includes the remembered password,
// even though checkSignerPrivateKey later remembered other123 during the cancelled opening.
TEST_F(DCSSignatureSetupDialogTest, CancelRestoresWhatThisOpeningStartedWith) {
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.show();
    fillValid(dialog);
    click(dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // Reopened, changed to a key that opens but does not fit, checked, then cancelled.
    dialog.show();
    TestSupport::TempDir dir;
    const DCSPrivateKey other;
    other.save(dir.file("other.key.pem"), "other123");
    typeInto(child<QLineEdit>(&dialog, "signerPrivateKey"), q(dir.file("other.key.pem")));
    typeInto(child<QLineEdit>(&dialog, "signerPrivateKeyPassword"), "other123");
    // Row 0 is made current so Remove can act, leaving one chain item before the Cancel.
    child<QListWidget>(&dialog, "signerCertificateChain")->setCurrentRow(0);
    clickButton(dialog, "removeChainButton");
    EXPECT_EQ(dialog.getSignerCertificateChain().size(), 1);
    dialog.checkSignerPrivateKey(nullptr);
    click(dialog, QDialogButtonBox::Cancel);

    EXPECT_FALSE(dialog.isVisible());
    const auto& files = chain().files;
    EXPECT_EQ(dialog.getSignerCertificateFile(), q(files.leaf));
    EXPECT_EQ(dialog.getSignerPrivateKeyFile(), q(files.leafKey));
    EXPECT_EQ(dialog.getSignerCertificateChain(), (QStringList{q(files.root), q(files.intermediate)}));
    EXPECT_EQ(dialog.getSignerPrivateKeyPassword(), q(s_keyPassword));
}

TEST_F(DCSSignatureSetupDialogTest, SettingsThatCannotBeWrittenAreToldInTheWindow) {
    const auto& files = chain().files;
    const std::string settingsFile = m_dir.file("settings.ini");
    // While a FileSizeLimit is in force, writing the settings file fails with this text and the
    // file keeps its previous content.
    const QString notStored = "File \"" + q(settingsFile) + "\" was left unchanged: File too large.";
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.show();
    fillValid(dialog);
    click(dialog, QDialogButtonBox::Ok);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const std::string accepted = TestSupport::readFile(settingsFile);

    // Reopened, another certificate chosen (stored at once), then Cancel on a full disk.
    dialog.show();
    const std::string otherLeaf = m_dir.file("other-leaf.pem");
    TestSupport::writeFile(otherLeaf, TestSupport::readFile(files.leaf));
    m_chooser->answers = {q(otherLeaf)};
    // A file button stores its choice at once, so the file changes before any OK or Cancel.
    clickButton(dialog, "signerCertificateButton");
    ASSERT_EQ(stored("SignerCertificateFile").toString(), q(otherLeaf));
    const std::string chosen = TestSupport::readFile(settingsFile);
    BoxCatcher catcher;
    {
        const TestSupport::FileSizeLimit full(16);
        // Cancel tries to write back the accepted state and fails. It reports the setting that
        // stays in force, closes anyway, and keeps otherLeaf in the dialog to match the file.
        click(dialog, QDialogButtonBox::Cancel);
    }
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].title, "Error");
    EXPECT_EQ(catcher.boxes[0].text,
              notStored +
                  "\n\nCancel could not undo the changes; these settings stay in force:"
                  "\nSignature/SignerCertificateFile=" +
                  q(otherLeaf));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(TestSupport::readFile(settingsFile), chosen);
    EXPECT_EQ(dialog.getSignerCertificateFile(), q(otherLeaf)) << "the window signs with what stays in force";

    // OK and a file choice on a full disk: told, the dialog stays open, the file as it was.
    dialog.show();
    // Ticking the box makes OK try to save the password, so this OK has something to write and
    // fails to.
    child<QCheckBox>(&dialog, "savePassword")->setChecked(true);
    const std::string otherKey = m_dir.file("other-key.pem");
    TestSupport::writeFile(otherKey, TestSupport::readFile(files.leafKey));
    m_chooser->answers = {q(otherKey)};
    {
        const TestSupport::FileSizeLimit full(16);
        click(dialog, QDialogButtonBox::Ok);
        EXPECT_TRUE(dialog.isVisible());
        // The key button's immediate store fails as well, giving a second box with the same text;
        // the dialog's state in that case is not checked here.
        clickButton(dialog, "signerPrivateKeyButton");
    }
    ASSERT_EQ(catcher.boxes.size(), 3u);
    EXPECT_EQ(catcher.boxes[1].text, notStored);
    EXPECT_EQ(catcher.boxes[2].text, notStored);
    EXPECT_EQ(TestSupport::readFile(settingsFile), chosen);
    // The first choice did reach the disk, so finding the file still equal to "chosen" shows that
    // none of the later writes landed.
    EXPECT_NE(accepted, chosen);
}

TEST_F(DCSSignatureSetupDialogTest, FileButtonsCheckAndStoreChoicesAtOnce) {
    const auto& files = chain().files;
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, false);
    dialog.show();
    BoxCatcher catcher;

    // A non-leaf as signer certificate: "Error" box, nothing changes.
    m_chooser->answers = {q(files.intermediate)};
    // A non-leaf is refused as soon as it is chosen: the field stays empty and nothing is stored.
    clickButton(dialog, "signerCertificateButton");
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].title, "Error");
    EXPECT_EQ(catcher.boxes[0].text, "Error loading certificate " + q(files.intermediate));
    EXPECT_EQ(catcher.boxes[0].detail, "Public Signer Certificate must be a leaf certificate.");
    EXPECT_TRUE(dialog.getSignerCertificateFile().isEmpty());
    EXPECT_FALSE(storedKeys().contains("SignerCertificateFile"));
    EXPECT_EQ(m_chooser->captions.last(), "Select Signer Public Certificate");
    EXPECT_EQ(m_chooser->filters.last(), "Public Certificates (*.pem *.crt *.cer *.der);;All Files (*)");

    // A leaf is taken and stored at once; a cancelled chooser changes nothing.
    m_chooser->answers = {q(files.leaf)};
    clickButton(dialog, "signerCertificateButton");
    EXPECT_EQ(dialog.getSignerCertificateFile(), q(files.leaf));
    EXPECT_EQ(stored("SignerCertificateFile").toString(), q(files.leaf));
    // With no answers left, the chooser behaves as cancelled. The start folder it was offered is
    // the current certificate path, and nothing changes.
    clickButton(dialog, "signerCertificateButton");
    EXPECT_EQ(m_chooser->startFolders.last(), q(files.leaf));
    EXPECT_EQ(dialog.getSignerCertificateFile(), q(files.leaf));

    m_chooser->answers = {q(files.leafKey)};
    clickButton(dialog, "signerPrivateKeyButton");
    EXPECT_EQ(dialog.getSignerPrivateKeyFile(), q(files.leafKey));
    EXPECT_EQ(stored("SignerPrivateKeyFile").toString(), q(files.leafKey));
    EXPECT_EQ(m_chooser->captions.last(), "Select Signer Private RSA Key File");
    EXPECT_EQ(m_chooser->filters.last(), "Private RSA Keys (*.pem *.der);;All Files (*)");

    // Chain files go on top of the list; the last one chosen is remembered as the start folder.
    m_chooser->answers = {q(files.root), q(files.intermediate)};
    // Each added chain file goes on top, so the last one added, the intermediate, becomes the
    // first.
    clickButton(dialog, "addChainButton");
    clickButton(dialog, "addChainButton");
    EXPECT_EQ(dialog.getSignerCertificateChain(), (QStringList{q(files.intermediate), q(files.root)}));
    EXPECT_EQ(stored("SignerCertificateChainItem").toString(), q(files.intermediate));
    // Still only the box from the non-leaf: every later choice was accepted without error.
    EXPECT_EQ(catcher.boxes.size(), 1u);

    // After OK the top item is item 0 and the start-folder key is gone.
    typeInto(child<QLineEdit>(&dialog, "signerPrivateKeyPassword"), q(s_keyPassword));
    // OK numbers the chain from the top, so the intermediate becomes item 0, and the un-numbered
    // start-folder key is removed.
    click(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(stored("SignerCertificateChainItem_0").toString(), q(files.intermediate));
    EXPECT_FALSE(storedKeys().contains("SignerCertificateChainItem"));
}

} // namespace
