/*
 * Tests how DCSSignerCertificateSet finds a signer certificate set in a folder, refuses a set made
 * for another issuer, hands a loaded set to a DCSSignatureSetupDialog or writes it straight into
 * the Signature settings group, imports a set from a chosen folder, and opens the certificate
 * request dialog. Each fixture test gets a fresh settings file and a separate, empty certificate
 * folder, and makeSet builds the helper over both. Scripted choosers and password prompts answer
 * where a user would. BoxCatcher records the message boxes and counts the other dialogs that
 * appear, so the tests can read and count them.
 */
#include "security/DCSSignerCertificateSet.h"

#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"
#include "security/DCSRequestCertificatesDialog.h"
#include "security/DCSRequestCertificatesModel.h"
#include "security/DCSSecurityManager.h"
#include "security/DCSSignatureSetupDialog.h"
#include "security/DCSUserPassword.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/security/SignerSetupFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using namespace ZAzuvUdi;
using namespace SignerSetupFixture;
namespace F = KeyPairSetFixture;

namespace {

// Members are destroyed in reverse order of declaration, so m_settings goes before both TempDir
// members.
class DCSSignerCertificateSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file sits in m_dir, while certificates go to m_folder. The certificate
        // folder therefore never contains settings.ini.
        m_settings = std::make_unique<QSettings>(q(m_dir.file("settings.ini")), QSettings::IniFormat);
    }

    // The issuer common name defaults to the fixture's domain, which matches the copied set.
    // Passing another name is how the refusal test makes the issuer mismatch.
    std::unique_ptr<DCSSignerCertificateSet> makeSet(const std::string& issuerCommonName = F::s_domain) {
        return std::make_unique<DCSSignerCertificateSet>(m_settings.get(), m_folder.path(), F::s_prefix,
                                                         F::s_role, F::s_application, issuerCommonName,
                                                         DCSUserPassword::getSystemDependentText(), nullptr);
    }

    QVariant stored(const QString& key) {
        // sync() writes out pending changes and rereads the file, so the value returned reflects
        // what the code under test put on disk. Every key is looked up under the Signature group.
        m_settings->sync();
        return m_settings->value("Signature/" + key);
    }

    TestSupport::TempDir m_dir;
    TestSupport::TempDir m_folder;
    std::unique_ptr<QSettings> m_settings;
};

// With an empty folder the manager still exists and points at that folder, but it reports no set.
// fillSetupDialog therefore has nothing to hand over and returns -1.
TEST_F(DCSSignerCertificateSetTest, EmptyFolderGivesManagerWithoutSet) {
    const auto set = makeSet();
    ASSERT_NE(set->getManager(), nullptr);
    EXPECT_FALSE(set->getManager()->getCertificateSetExists());
    EXPECT_EQ(set->getManager()->getCertificatesDir(), m_folder.path());
    // Nothing to hand over.
    EXPECT_EQ(set->fillSetupDialog(nullptr).getCode(), -1);
}

TEST_F(DCSSignerCertificateSetTest, SetOfAnotherIssuerIsRefused) {
    F::copyInto(m_folder.path());
    // Building the helper for a different issuer fails. messageOf gives the text it fails with,
    // which must be the host-application refusal.
    EXPECT_EQ(TestSupport::messageOf([&] { makeSet(".OTHER.EXAMPLE"); }),
              "Certificate is not certified for this host application.");

    // The dialog shows the failure and keeps no helper.
    BoxCatcher catcher;
    // The shown-flag argument is false here, unlike in the other file's tests, and the refusal
    // must reach the user as exactly one message box.
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, true);
    dialog.setCertificateSetParameters(q(m_folder.path()), "", q(F::s_prefix), q(F::s_role),
                                       q(F::s_application), ".OTHER.EXAMPLE", "hash",
                                       "support@example.invalid", "App", "1.0", 32, 50, "");
    // After the refusal the dialog keeps no helper, so getSignerCertificateSet returns nullptr.
    EXPECT_EQ(dialog.getSignerCertificateSet(), nullptr);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_TRUE(catcher.boxes[0].title.endsWith(" - Signing Certificate Set Manager"));
    EXPECT_EQ(catcher.boxes[0].text, "Certificate is not certified for this host application.");

    // The same dialog, given the matching domain, must then build a helper. An earlier refusal
    // must not stop it from taking new parameters.
    dialog.setCertificateSetParameters(q(m_folder.path()), "", q(F::s_prefix), q(F::s_role),
                                       q(F::s_application), q(F::s_domain), "hash", "support@example.invalid",
                                       "App", "1.0", 32, 50, "");
    EXPECT_NE(dialog.getSignerCertificateSet(), nullptr);
}

TEST_F(DCSSignerCertificateSetTest, HiddenDialogStoresTheLoadedSetAsSignerSettings) {
    F::copyInto(m_folder.path());
    const auto set = makeSet();
    ASSERT_TRUE(set->getManager()->getCertificateSetExists());
    // The password is handed to the manager before filling. Below, the stored save form is decoded
    // back to this same password.
    ASSERT_EQ(set->getManager()->setUserPassword(F::s_password, false).getCode(), 0);

    // A null dialog makes fillSetupDialog write the settings itself instead of filling a dialog.
    const Hux::ZORRetVal result = set->fillSetupDialog(nullptr);
    EXPECT_EQ(result.getCode(), 0) << result.getMessage();
    EXPECT_EQ(stored("SignerCertificateFile").toString(), q(F::path(m_folder.path(), ".cert.sha256.crt")));
    EXPECT_EQ(stored("SignerPrivateKeyFile").toString(), q(F::path(m_folder.path(), ".privkey.pem")));
    EXPECT_EQ(stored("SignerCertificateChainItem_0").toString(),
              q(F::path(m_folder.path(), ".chain.sha256.pem")));
    EXPECT_EQ(stored("SignatureEnabled").toBool(), true);
    // The set has a password file, so the password is stored, in its save form.
    DCSUserPassword password;
    // The stored value is decoded by passing it to setSavePassword and reading back the user
    // password.
    password.setSavePassword(stored("SignerPrivateKeyFilePassword").toString().toStdString());
    EXPECT_EQ(password.getUserPassword(), F::s_password);
}

TEST_F(DCSSignerCertificateSetTest, GivenDialogIsOnlyFilled) {
    // The set is copied with false as the second argument. Unlike the default copy used above, no
    // password ends up stored after OK.
    F::copyInto(m_folder.path(), false);
    const auto set = makeSet();
    ASSERT_EQ(set->getManager()->setUserPassword(F::s_password, false).getCode(), 0);

    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, true);
    EXPECT_EQ(set->fillSetupDialog(&dialog).getCode(), 0);
    EXPECT_EQ(dialog.getSignerCertificateFile(), q(F::path(m_folder.path(), ".cert.sha256.crt")));
    EXPECT_EQ(dialog.getSignerCertificateChain(),
              QStringList{q(F::path(m_folder.path(), ".chain.sha256.pem"))});
    // Before OK the settings file has no groups at all: filling a given dialog only sets its
    // fields and writes nothing.
    m_settings->sync();
    EXPECT_TRUE(m_settings->childGroups().isEmpty());

    // Its OK then checks the typed password against the set's key and stores the settings.
    dialog.accept();
    // accept() reaching Accepted shows that the typed password matched the set's key. Only then
    // are the file paths stored.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored("SignerPrivateKeyFile").toString(), q(F::path(m_folder.path(), ".privkey.pem")));
    // An invalid QVariant means the key is absent, not merely empty.
    EXPECT_FALSE(stored("SignerPrivateKeyFilePassword").isValid());
}

TEST_F(DCSSignerCertificateSetTest, ImportFillsEmptyFolderAndStoresSignerSettings) {
    TestSupport::TempDir source;
    F::copyInto(source.path(), false);
    auto chooser = std::make_shared<ScriptedChooser>();
    chooser->folders = {q(source.path())};
    // The scripted chooser is installed as the default before the helper is built, and it answers
    // with the source folder.
    Hux::ZORIFileChooser::setDefault(chooser);
    const auto set = makeSet();
    set->getManager()->setPasswordPrompt(std::make_shared<ScriptedPrompt>(F::s_password));

    BoxCatcher catcher;
    const Hux::ZORRetVal result = set->import(nullptr);
    // The default chooser is cleared right after the import and before any check, so later tests
    // do not see this scripted one.
    Hux::ZORIFileChooser::setDefault(nullptr);
    EXPECT_EQ(result.getCode(), 0) << result.getMessage();
    EXPECT_TRUE(set->getManager()->getCertificateSetExists());
    // The stored paths point into m_folder, not into source: the import puts the set into the
    // managed folder, and the settings refer to that copy.
    EXPECT_EQ(stored("SignerCertificateFile").toString(), q(F::path(m_folder.path(), ".cert.sha256.crt")));
    EXPECT_EQ(stored("SignerCertificateChainItem_0").toString(),
              q(F::path(m_folder.path(), ".chain.sha256.pem")));
    EXPECT_EQ(stored("SignatureEnabled").toBool(), true);
}

TEST_F(DCSSignerCertificateSetTest, RequestRefusesBadParametersWithoutDialogAndIgnoresCancel) {
    const auto set = makeSet();
    const DCSPrivateKey supportKey;
    // A freshly generated key gives a readable support public key in PEM form, so only the empty
    // e-mail address can cause the first refusal.
    const std::string supportPem = DCSPublicKey(&supportKey).toString();
    BoxCatcher catcher;
    const Hux::ZORRetVal refused = set->request("", "App", "1.0", 32, 50, supportPem, nullptr);
    EXPECT_EQ(refused.getCode(), -1);
    EXPECT_FALSE(refused.getMessage().empty());
    // The bad-parameter refusal comes back as code -1 before any dialog opens, so no dialog is
    // counted.
    EXPECT_EQ(catcher.otherDialogs, 0);

    // The request dialog is cancelled; the request itself was fine.
    const Hux::ZORRetVal cancelled =
        set->request("signer@example.invalid", "App", "1.0", 32, 50, supportPem, nullptr);
    // Per the test comment, the request dialog is cancelled here, and a cancel still returns code
    // 0.
    EXPECT_EQ(cancelled.getCode(), 0) << cancelled.getMessage();
}

// What the request dialog was handed, read while it is open.
struct SeenRequest {
    QString label;
    DCSCertUsage usage = DCSCertUsageNone;
    std::string roles, application, prefix, hash, email, applicationName, applicationVersion;
    int programId = 0;
    int programVersionId = 0;
    // The value -99 stays in place if readRequest returned early because the dialog was not a
    // request dialog. The check for 0 then fails instead of passing by default.
    int encrypted = -99; // the model's encrypt() once the user's three inputs are added
};

// Called for every dialog BoxCatcher sees. qobject_cast gives null for any other dialog type, and
// such dialogs are left alone.
void readRequest(QDialog* dialog, SeenRequest& seen) {
    auto* request = qobject_cast<DCSRequestCertificatesDialog*>(dialog);
    if (!request || !request->getModel())
        return;
    DCSRequestCertificatesModel& model = *request->getModel();
    seen.label = request->findChild<QLabel*>("explanationLabel")->text();
    seen.usage = model.getCertificateUsage();
    seen.roles = model.getCertificateCommonNameRoles();
    seen.application = model.getCertificateCommonNameApp();
    seen.prefix = model.getFilePrefix();
    seen.hash = model.getSystemDependentPassword();
    seen.email = model.getEmail();
    seen.applicationName = model.getApplicationName();
    seen.applicationVersion = model.getApplicationVersion();
    seen.programId = model.getProgramId();
    seen.programVersionId = model.getProgramVersionId();
    // Encrypting needs the support desk's public key, which the model has no getter for.
    model.setUrl("screening.example.org");
    model.setLicenseeName("Fritz");
    model.setUserPassword("secret12");
    seen.encrypted = model.encrypt().getCode();
}

// The static key is generated only once per run, so every call returns the same PEM and the key
// generation cost is paid once.
std::string supportKeyPem() {
    static const DCSPrivateKey key;
    return DCSPublicKey(&key).toString();
}

TEST_F(DCSSignerCertificateSetTest, RequestOpensTheRequestDialogWithTheSignerModel) {
    // The prefix, role, application and hash are given directly, unlike the fixture values, so
    // each check below can see them reach the model unchanged.
    DCSSignerCertificateSet set(m_settings.get(), m_folder.path(), "kdmsigner", "CS", "KDMTOOL.v2",
                                F::s_domain, "0123hash", nullptr);
    BoxCatcher catcher;
    SeenRequest seen;
    catcher.inspect = [&seen](QDialog* dialog) { readRequest(dialog, seen); };
    const Hux::ZORRetVal result =
        set.request("signer@example.invalid", "App", "2.0", 32, 50, supportKeyPem(), nullptr);

    EXPECT_EQ(result.getCode(), 0);
    EXPECT_EQ(result.getMessage(), "True.");
    // Exactly one non-box dialog, the request dialog, must have opened.
    EXPECT_EQ(catcher.otherDialogs, 1);
    EXPECT_TRUE(seen.label.startsWith("Request your signer certificate set")) << seen.label.toStdString();
    EXPECT_EQ(seen.usage, DCSCertUsageSigner);
    EXPECT_EQ(seen.roles, "CS");
    EXPECT_EQ(seen.application, "KDMTOOL.v2");
    EXPECT_EQ(seen.prefix, "kdmsigner");
    EXPECT_EQ(seen.hash, "0123hash");
    EXPECT_EQ(seen.email, "signer@example.invalid");
    EXPECT_EQ(seen.applicationName, "App");
    EXPECT_EQ(seen.applicationVersion, "2.0");
    EXPECT_EQ(seen.programId, 32);
    EXPECT_EQ(seen.programVersionId, 50);
    EXPECT_EQ(seen.encrypted, 0);
}

// The setup dialog's request and import buttons: refusals in their boxes, a cancel in none.
TEST_F(DCSSignerCertificateSetTest, SetupDialogShowsRequestAndImportFailuresInTheirBoxes) {
    // The expected box titles are built from the application name, so they hold whatever name the
    // test run has set.
    const QString requestTitle = QCoreApplication::applicationName() + " - Signing Certificate Request";
    const QString importTitle = QCoreApplication::applicationName() + " - Signing Certificate Import";
    auto chooser = std::make_shared<ScriptedChooser>();
    Hux::ZORIFileChooser::setDefault(chooser);
    DCSSignatureSetupDialog dialog(m_settings.get(), nullptr, false, true);
    dialog.show();
    // Each case sets the parameters again on the same dialog. A failed ASSERT inside the lambda
    // ends only the lambda, but the failure is still recorded.
    const auto useParameters = [&](const QString& email, const std::string& keyPem) {
        dialog.setCertificateSetParameters(q(m_folder.path()), "", q(F::s_prefix), q(F::s_role),
                                           q(F::s_application), q(F::s_domain), "hash", email, "App", "1.0",
                                           32, 50, q(keyPem));
        ASSERT_NE(dialog.getSignerCertificateSet(), nullptr);
    };

    // A boxText of "*" means one box whose title is checked but whose text is only required to be
    // non-empty. An empty boxText means no box.
    struct RequestCase {
        const char* name;
        QString email;
        std::string keyPem;
        QString boxText; // empty: no box
        int requestDialogs;
    } requests[] = {
        {"no e-mail address", "", supportKeyPem(), "e-mail is empty", 0},
        {"support key unreadable", "signer@example.invalid", "no key", "*", 0},
        {"request dialog cancelled", "signer@example.invalid", supportKeyPem(), "", 1},
    };
    for (const auto& c : requests) {
        SCOPED_TRACE(c.name);
        useParameters(c.email, c.keyPem);
        BoxCatcher catcher;
        QTest::mouseClick(dialog.findChild<QPushButton*>("requestButton"), Qt::LeftButton);
        EXPECT_EQ(catcher.otherDialogs, c.requestDialogs);
        // The expected count comes from boxText. For example, "request dialog cancelled" has an
        // empty text, so it expects 0 boxes and 1 request dialog, while "no e-mail address"
        // expects 1 box and 0 dialogs.
        ASSERT_EQ(catcher.boxes.size(), c.boxText.isEmpty() ? 0u : 1u);
        if (!c.boxText.isEmpty()) {
            EXPECT_EQ(catcher.boxes[0].title, requestTitle);
            if (c.boxText != "*") {
                EXPECT_EQ(catcher.boxes[0].text, c.boxText);
            }
            EXPECT_FALSE(catcher.boxes[0].text.isEmpty());
        }
    }

    // Import: a folder that is not there is shown, a cancelled chooser is not, and a set is only put
    // into the dialog's fields; nothing is stored before OK.
    useParameters("signer@example.invalid", supportKeyPem());
    TestSupport::TempDir source;
    F::copyInto(source.path(), false);
    // This path does not exist, so the import must fail with a box in the import title that names
    // the path.
    chooser->folders = {"/no/such/signer/folder"};
    {
        BoxCatcher catcher;
        QTest::mouseClick(dialog.findChild<QPushButton*>("importButton"), Qt::LeftButton);
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_EQ(catcher.boxes[0].title, importTitle);
        EXPECT_TRUE(catcher.boxes[0].text.contains("/no/such/signer/folder"))
            << catcher.boxes[0].text.toStdString();
        // The scripted list held one folder, which is already used. Per the comment above, this
        // second click is the cancelled chooser, and the count staying at 1 shows that it adds no
        // box.
        QTest::mouseClick(dialog.findChild<QPushButton*>("importButton"), Qt::LeftButton);
        EXPECT_EQ(catcher.boxes.size(), 1u);
    }
    chooser->folders = {q(source.path())};
    // The prompt is set on the dialog's own helper, the one the import button uses.
    dialog.getSignerCertificateSet()->getManager()->setPasswordPrompt(
        std::make_shared<ScriptedPrompt>(F::s_password));
    BoxCatcher catcher;
    QTest::mouseClick(dialog.findChild<QPushButton*>("importButton"), Qt::LeftButton);
    Hux::ZORIFileChooser::setDefault(nullptr);
    // Any box during a good import is a failure, reported with its text and detail.
    for (const CaughtBox& box : catcher.boxes)
        ADD_FAILURE() << box.text.toStdString() << "\n" << box.detail.toStdString();
    EXPECT_EQ(dialog.getSignerCertificateFile(), q(F::path(m_folder.path(), ".cert.sha256.crt")));
    EXPECT_EQ(dialog.getSignerCertificateChain(),
              QStringList{q(F::path(m_folder.path(), ".chain.sha256.pem"))});
    // The fields are filled, but the settings file still lacks the key until OK.
    EXPECT_FALSE(stored("SignerCertificateFile").isValid());
}

} // namespace
