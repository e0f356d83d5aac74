// The signature setup never writes its settings through a link that stands where settings.ini was.
#include "security/DCSSignatureSetupDialog.h"

#include "tests/security/SignerSetupFixture.h"
#include "tests/support/TestSupport.h"

#include <QSettings>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ZAzuvUdi;
using namespace SignerSetupFixture;

TEST(DCSSignatureSetupSettingsFile, AcceptIsRefusedWhenTheSettingsFileIsALink) {
    const TestSupport::TempDir dir;
    const std::string users = dir.file("users-file.ini");
    TestSupport::writeFile(users, "[Mine]\nkept=1\n");
    ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
    const std::string settingsFile = dir.file("settings.ini");
    std::filesystem::create_symlink(users, settingsFile);
    {
        QSettings settings(q(settingsFile), QSettings::IniFormat);
        DCSSignatureSetupDialog dialog(&settings, nullptr, true, true);
        const auto& files = chain().files;
        dialog.setSignerCertificateFile(q(files.leaf));
        dialog.setSignerPrivateKeyFile(q(files.leafKey));
        dialog.setSignerPrivateKeyPassword(q(s_keyPassword));
        dialog.setSignerCertificateChain({q(files.root), q(files.intermediate)});
        const Hux::ZORRetVal accepted = dialog.acceptSettings();
        EXPECT_EQ(accepted.getCode(), -1);
        EXPECT_EQ(accepted.getMessage(), "File \"" + settingsFile + "\" is a symbolic link and is not used.");
    }
    EXPECT_EQ(TestSupport::readFile(users), "[Mine]\nkept=1\n");
    EXPECT_EQ(TestSupport::modeOf(users), 0644u);
}

TEST(DCSSignatureSetupSettingsFile, PathsWithUnquotedCommasAreShownWhole) {
    const TestSupport::TempDir dir;
    const std::string settingsFile = dir.file("settings.ini");
    TestSupport::writeFile(settingsFile, "[Signature]\n"
                                         "SignerCertificateFile=/certs/leaf, 2026.crt\n"
                                         "SignerPrivateKeyFile=/keys/a,b,c.pem\n"
                                         "SignerCertificateChainItem_0=/certs/root, old.crt\n");
    QSettings settings(q(settingsFile), QSettings::IniFormat);
    const DCSSignatureSetupDialog dialog(&settings, nullptr, true, true);
    EXPECT_EQ(dialog.getSignerCertificateFile(), "/certs/leaf, 2026.crt");
    EXPECT_EQ(dialog.getSignerPrivateKeyFile(), "/keys/a,b,c.pem");
    EXPECT_EQ(dialog.getSignerCertificateChain(), QStringList{"/certs/root, old.crt"});
}
