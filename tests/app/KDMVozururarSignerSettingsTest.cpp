// The signer settings that the signature setup stores are the ones the engine then signs with.
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "foundation/ZORException.h"
#include "foundation/ZORTime.h"
#include "security/DCSSignatureSetupDialog.h"
#include "tests/security/SignerSetupFixture.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using Hux::KDMVozururar::KDMVozururarModel;
using SignerSetupFixture::q;

namespace {

// A run's inputs around the engine's signer settings; its checks open the signer key.
std::string checkSigner(KDMVozururarModel& engine, TestSupport::TempDir& work, const std::string& recipient) {
    // The digest written into the work folder is the run's input; if the engine refuses it, "no
    // input" comes back and validateParameters is never reached.
    if (!engine.setInputFile(TestSupport::DigestBuilder(1, 1).write(work.file("d.dcpdig"))))
        return "no input";
    engine.setServerCertificateInput(recipient);
    engine.setOutputFolder(work.file("out"));
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    engine.setValidityStart(now);
    engine.setValidityEnd(now + 86400);
    // messageOf runs the engine's checks and yields their message; callers expect "no exception",
    // the text for checks that threw nothing.
    return TestSupport::messageOf([&] { engine.validateParameters(); });
}

// The signature setup's OK with the chain's files and its password saved, on a fresh engine.
Hux::ZORRetVal acceptSigner(const TestSupport::ChainFiles& files, const std::string& password) {
    KDMVozururarModel engine;
    // The dialog works on the engine's own settings, so what acceptSettings stores is what the
    // next KDMVozururarModel reads back.
    ZAzuvUdi::DCSSignatureSetupDialog dialog(engine.getSettings(), nullptr, false, false);
    dialog.setSignerCertificateFile(q(files.leaf));
    dialog.setSignerPrivateKeyFile(q(files.leafKey));
    dialog.setSignerPrivateKeyPassword(q(password));
    dialog.setSavePasswordChecked(true);
    // Intermediate first, root second: the tests compare getSignerCertificateChainFiles with this
    // same order.
    dialog.setSignerCertificateChain({q(files.intermediate), q(files.root)});
    // The code is 0 when the setup accepts; engine and dialog are gone on return, before any
    // caller builds another engine.
    return dialog.acceptSettings();
}

TEST(KDMVozururarSignerSettings, EngineOpensTheKeyWithTheStoredPassword) {
    TestSupport::TempDir work;
    const TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
    const TestSupport::ChainFiles files =
        TestSupport::CertificateFactory::writeChain(chain, work.path(), "signer12");
    // Removing the settings file makes the engine start from its defaults, so nothing an earlier
    // test stored decides the outcome.
    QFile::remove(Hux::KDMVozururar::settingsFilePath());
    {
        // The first start writes the example defaults; the setup then replaces them.
        const Hux::ZORRetVal accepted = acceptSigner(files, "signer12");
        ASSERT_EQ(accepted.getCode(), 0) << accepted.getMessage();
    }

    // A new engine, built after the first is destroyed, reads only what the setup stored.
    KDMVozururarModel engine;
    EXPECT_EQ(engine.getSignerCertificateChainFiles(),
              (std::vector<std::string>{files.intermediate, files.root}));
    // The engine's checks open the signer key with what it read from the settings.
    EXPECT_EQ(checkSigner(engine, work, files.leaf), "no exception");
}

TEST(KDMVozururarSignerSettings, PasswordWithAnUnquotedCommaOpensTheKeyAndStaysAsWritten) {
    TestSupport::TempDir work;
    const TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
    const TestSupport::ChainFiles files =
        TestSupport::CertificateFactory::writeChain(chain, work.path(), "pa,ss");
    const std::string settingsFile = QFile::encodeName(Hux::KDMVozururar::settingsFilePath()).toStdString();
    // The comma stays unquoted, as typed by hand; QSettings reads an unquoted comma in an INI
    // value as a list separator, yet the engine must still open the key with "pa,ss".
    const std::string written =
        "[Signature]\nSignerCertificateFile=" + files.leaf + "\nSignerPrivateKeyFile=" + files.leafKey +
        "\nSignerPrivateKeyFilePassword=pa,ss\nSignerCertificateChainItem_0=" + files.intermediate +
        "\nSignerCertificateChainItem_1=" + files.root + "\n";
    QFile::remove(Hux::KDMVozururar::settingsFilePath());
    { KDMVozururarModel engine; }
    std::string kept = TestSupport::readFile(settingsFile);
    const std::size_t from = kept.find("[Signature]");
    // The group ends at the first blank line: the length covers the first of the two newlines, and
    // written ends in its own, so the second stays as the blank line; "[Signature]\nA=1\n\n[X]"
    // becomes written then "\n[X]".
    kept.replace(from, kept.find("\n\n", from) + 1 - from, written);
    TestSupport::writeFile(settingsFile, kept);
    {
        KDMVozururarModel engine;
        // As "-p pa,ss" gives it.
        EXPECT_EQ(checkSigner(engine, work, files.leaf), "no exception");
    }
    // Reading and checking must leave the file byte for byte as written, the comma still unquoted.
    EXPECT_EQ(TestSupport::readFile(settingsFile), kept) << "nothing rewritten";
}

// Files chosen in the signature setup are stored at once; Cancel puts the group back as it was.
TEST(KDMVozururarSignerSettings, CancelKeepsNoneOfTheChosenFiles) {
    TestSupport::TempDir work;
    const TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
    const TestSupport::ChainFiles files =
        TestSupport::CertificateFactory::writeChain(chain, work.path(), "signer12");
    TestSupport::TempDir elsewhere;
    const TestSupport::ChainFiles other = TestSupport::CertificateFactory::writeChain(
        TestSupport::CertificateFactory::makeChain(), elsewhere.path(), "other123");
    const std::string settingsFile = QFile::encodeName(Hux::KDMVozururar::settingsFilePath()).toStdString();
    // The first chain, accepted into a fresh settings file, gives the exact contents that each
    // Cancel must restore.
    QFile::remove(Hux::KDMVozururar::settingsFilePath());
    ASSERT_EQ(acceptSigner(files, "signer12").getCode(), 0);
    const std::string accepted = TestSupport::readFile(settingsFile);

    // The scripted chooser answers the file dialogs the buttons open, so each click picks the
    // other chain's file.
    auto chooser = std::make_shared<SignerSetupFixture::ScriptedChooser>();
    Hux::ZORIFileChooser::setDefault(chooser);
    struct Case {
        const char* button;
        std::string chosen;
    } cases[] = {{"signerCertificateButton", other.leaf},
                 {"signerPrivateKeyButton", other.leafKey},
                 {"addChainButton", other.intermediate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        {
            KDMVozururarModel engine;
            ZAzuvUdi::DCSSignatureSetupDialog dialog(engine.getSettings(), nullptr, false, false);
            dialog.show();
            chooser->answers = {q(c.chosen)};
            QTest::mouseClick(dialog.findChild<QPushButton*>(c.button), Qt::LeftButton);
            // The other chain's file differs from the accepted one, so a choice stored at once
            // changes the settings file.
            ASSERT_NE(TestSupport::readFile(settingsFile), accepted) << "stored at once";
            QTest::mouseClick(
                dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel),
                Qt::LeftButton);
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(TestSupport::readFile(settingsFile), accepted);
        }
        // A new engine after the dialog's scope shows the restored group still signs with the
        // first chain's key and keeps its chain order.
        KDMVozururarModel engine;
        EXPECT_EQ(checkSigner(engine, work, files.leaf), "no exception");
        EXPECT_EQ(engine.getSignerCertificateChainFiles(),
                  (std::vector<std::string>{files.intermediate, files.root}));
    }
    // Clearing the default chooser keeps later tests from getting this test's scripted answers.
    Hux::ZORIFileChooser::setDefault(nullptr);
}

} // namespace
