// The signature setup never writes its settings through a link that stands where settings.ini was, and
// says a failure for a holder of the settings' lock once a run.
#include "security/DCSSignatureSetupDialog.h"

#include "tests/security/SignerSetupFixture.h"
#include "tests/support/TestSupport.h"

#include "foundation/ZORSettingsFile.h"

#include <QLockFile>
#include <QScopeGuard>
#include <QSettings>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

using namespace ZAzuvUdi;
using namespace SignerSetupFixture;

// The settings path is made a symbolic link to a separate file with known text and mode 0644.
// After the refused accept, the test can then see that neither the target's contents nor its
// permission bits changed.
TEST(DCSSignatureSetupSettingsFile, AcceptIsRefusedWhenTheSettingsFileIsALink) {
    const TestSupport::TempDir dir;
    const std::string users = dir.file("users-file.ini");
    TestSupport::writeFile(users, "[Mine]\nkept=1\n");
    // Setting the mode explicitly, and asserting that it worked, pins the starting value, so the
    // later modeOf check compares against a value this test chose rather than one left by the
    // umask.
    ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
    const std::string settingsFile = dir.file("settings.ini");
    std::filesystem::create_symlink(users, settingsFile);
    {
        // The QSettings and the dialog live in an inner scope. Anything QSettings writes when it
        // is destroyed has therefore happened before the link's target is read back below.
        QSettings settings(q(settingsFile), QSettings::IniFormat);
        DCSSignatureSetupDialog dialog(&settings, nullptr, true, true);
        fillValid(dialog);
        // The refusal must name the link's own path, not its target, as the message check
        // requires.
        const Hux::ZORRetVal accepted = dialog.acceptSettings();
        EXPECT_EQ(accepted.getCode(), -1);
        EXPECT_EQ(accepted.getMessage(), "File \"" + settingsFile + "\" is a symbolic link and is not used.");
    }
    EXPECT_EQ(TestSupport::readFile(users), "[Mine]\nkept=1\n");
    EXPECT_EQ(TestSupport::modeOf(users), 0644u);
}

// The values hold unquoted commas, which QSettings' INI format reads back as a string list. These
// checks require each getter to return the whole path as written, with its commas and spaces.
TEST(DCSSignatureSetupSettingsFile, PathsWithUnquotedCommasAreShownWhole) {
    const TestSupport::TempDir dir;
    const std::string settingsFile = dir.file("settings.ini");
    TestSupport::writeFile(settingsFile, "[Signature]\n"
                                         "SignerCertificateFile=/certs/leaf, 2026.crt\n"
                                         "SignerPrivateKeyFile=/keys/a,b,c.pem\n"
                                         "SignerCertificateChainItem_0=/certs/root, old.crt\n");
    QSettings settings(q(settingsFile), QSettings::IniFormat);
    // The dialog is const here: the getters only read what the constructor loaded, and no accept
    // takes place.
    const DCSSignatureSetupDialog dialog(&settings, nullptr, true, true);
    EXPECT_EQ(dialog.getSignerCertificateFile(), "/certs/leaf, 2026.crt");
    EXPECT_EQ(dialog.getSignerPrivateKeyFile(), "/keys/a,b,c.pem");
    EXPECT_EQ(dialog.getSignerCertificateChain(), QStringList{"/certs/root, old.crt"});
}

// Another program keeps the settings' lock all run long: a write that the signer setup makes while
// hidden, as at start-up, fails like the write before it, which said so on standard error already.
TEST(DCSSignatureSetupSettingsFile, AFailureForTheSameHolderIsSaidOnceARun) {
    const TestSupport::TempDir dir;
    const std::string settingsFile = dir.file("settings.ini");
    TestSupport::writeFile(settingsFile, "[Signature]\n");
    // The test itself keeps the settings' lock for its whole run through a QLockFile on the
    // settings path plus ".lock". tryLock(0) must succeed at once, because the fresh temp folder
    // holds no lock yet.
    QLockFile holder(q(settingsFile + ".lock"));
    ASSERT_TRUE(holder.tryLock(0));
    Hux::Tools::ZORSettingsFile::forgetLockWaits();
    // With a 200 ms wait, each write against the held lock gives up quickly. The guard below sets
    // the wait back from ZORSettingsFile::s_lockWait.
    Hux::Tools::ZORSettingsFile::setLockWait(std::chrono::milliseconds(200));
    std::ostringstream said;
    // Standard error's buffer is swapped for a string stream, so everything written to std::cerr
    // during the test is captured. The scope guard puts the original buffer back even when an
    // ASSERT ends the test early.
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const auto putBack = qScopeGuard([&] {
        std::cerr.rdbuf(standardError);
        Hux::Tools::ZORSettingsFile::setLockWait(Hux::Tools::ZORSettingsFile::s_lockWait);
        Hux::Tools::ZORSettingsFile::forgetLockWaits();
    });
    QSettings settings(q(settingsFile), QSettings::IniFormat);
    // This direct write is the earlier failure from the test comment: it must fail against the
    // held lock and is the one that reports it on standard error.
    EXPECT_FALSE(Hux::Tools::ZORSettingsFile::setValueOrWarn(settings, "Defaults/Key", "value"));
    DCSSignatureSetupDialog dialog(&settings, nullptr, true, true);
    fillValid(dialog);
    const Hux::ZORRetVal accepted = dialog.acceptSettings();
    ASSERT_EQ(accepted.getCode(), -1);
    EXPECT_NE(accepted.getMessage().find("is being changed by another program"), std::string::npos)
        << accepted.getMessage();
    // The captured text must be exactly one copy of the accept message plus a newline. So the
    // second failure, the hidden dialog's accept, added nothing to standard error, even though it
    // returned the same message.
    EXPECT_EQ(said.str(), accepted.getMessage() + "\n");
}
