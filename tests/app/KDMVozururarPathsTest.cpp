// The home and data folder settled at start, and every other reader of the environment (the security
// layer's data folder through QStandardPaths, QDir::homePath) seeing the same folders. Each case runs in
// a child process of its own, since the folders are read once per process.
#include "app/KDMVozururarPaths.h"
#include "security/DCSSecurityManager.h"

#include <QDir>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace Hux::KDMVozururar;

namespace {

void setVariable(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TEST(KDMVozururarPaths, EveryReaderOfTheEnvironmentSeesTheSettledFolders) {
    const passwd* account = ::getpwuid(::getuid());
    if (!account || !account->pw_dir || QDir::cleanPath(account->pw_dir) == "/")
        GTEST_SKIP() << "this account has no home in the password database";
    const QString accountHome = QDir::cleanPath(account->pw_dir);
    // Named only: nothing is made.
    const std::string home = "/srv/home of a test";
    const QString named = QString::fromStdString(home);
    const struct {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> dataHome;
        QString expectedHome;
        QString expectedDataRoot;
    } cases[] = {
        {"both unset", std::nullopt, std::nullopt, accountHome, accountHome + "/.local/share"},
        {"HOME empty, XDG_DATA_HOME relative", "", "relative/xdg", accountHome,
         accountHome + "/.local/share"},
        {"HOME set, XDG_DATA_HOME relative", home, "relative", named, named + "/.local/share"},
        {"HOME set, XDG_DATA_HOME absolute", home, home + "/data/", named, named + "/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                setVariable("HOME", c.home);
                setVariable("XDG_DATA_HOME", c.dataHome);
                settleHomeAndDataFolder();
                bool agree = true;
                const auto same = [&agree](const char* what, const QString& seen, const QString& expected) {
                    if (seen == expected)
                        return;
                    std::cerr << what << " is \"" << seen.toStdString() << "\", not \""
                              << expected.toStdString() << "\"\n";
                    agree = false;
                };
                same("the refusal", QString::fromStdString(homeOrDataFolderRefusal()), "");
                same("the home", homeDir(), c.expectedHome);
                same("the data root", settingsRootDir(), c.expectedDataRoot);
                same("QDir::homePath()", QDir::homePath(), homeDir());
                same("the security layer's data folder",
                     QString::fromStdString(ZAzuvUdi::DCSSecurityManager::getApplicationDataDir()),
                     applicationDataDir());
                // Without the exit handlers: the temporary folders of the test run are the parent's.
                ::_exit(agree ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
