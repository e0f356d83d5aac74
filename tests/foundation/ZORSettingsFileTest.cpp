// settings.ini read as the user spelled it and changed line by line; judged by Qt's own INI reader.
#include "foundation/ZORSettingsFile.h"

#include "tests/support/TestSupport.h"

#include <QRect>
#include <QSettings>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Hux::Tools::ZORSettingsFile;

namespace {

class ZORSettingsFileTest : public ::testing::Test {
protected:
    std::string file() const { return m_dir.file("settings.ini"); }
    QString name() const { return QString::fromStdString(file()); }
    void write(const std::string& text) const { TestSupport::writeFile(file(), text); }
    std::string read() const { return TestSupport::readFile(file()); }

    TestSupport::TempDir m_dir;
};

TEST_F(ZORSettingsFileTest, WrittenValuesReadBackTheSameThroughQt) {
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const QVariant values[] = {QString("/data/KDMs,old"),
                               QString(" padded "),
                               QString("a;b=c"),
                               QString("quote \" and \\ back"),
                               QString("tab\tthen\x01"
                                       "1f"),
                               QString("@Rect(1 2 3 4)"),
                               QString("@@x"),
                               QString("Kino \u00e9 \U0001F3AC"),
                               QString(),
                               QString("\x7f"
                                       "a"),
                               everyByte,
                               QRect(10, -20, 760, 409),
                               true,
                               false,
                               42,
                               -1};
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.toString().toStdString());
        std::filesystem::remove(file());
        {
            QSettings settings(name(), QSettings::IniFormat);
            ASSERT_TRUE(ZORSettingsFile::setValue(settings, "Group/Key", value).isOk());
            EXPECT_EQ(settings.value("Group/Key"),
                      value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Int
                          ? QVariant(value.toString())
                          : value)
                << "the store reads the written file again";
        }
        const QSettings fresh(name(), QSettings::IniFormat);
        if (value.typeId() == QMetaType::Bool)
            EXPECT_EQ(fresh.value("Group/Key").toBool(), value.toBool());
        else if (value.typeId() == QMetaType::Int)
            EXPECT_EQ(fresh.value("Group/Key").toInt(), value.toInt());
        else
            EXPECT_EQ(fresh.value("Group/Key"), value);
    }
}

TEST_F(ZORSettingsFileTest, TextIsTakenAsTheLineSpellsItOrRefused) {
    struct Case {
        const char* line;
        const char* text; // nullptr: refused
    } cases[] = {{"/data/KDMs,old", "/data/KDMs,old"},
                 {"Feature, EN", "Feature, EN"},
                 {"a,  b", "a,  b"},
                 {"a ,b,,c,  ", "a ,b,,c,"},
                 {"\"a,b\"", "a,b"},
                 {"a\\x2c b", "a, b"},
                 {"plain text ", "plain text"},
                 {"\"a\", b", nullptr},
                 {"a\\tb,c", nullptr},
                 {"a,b ;note", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(std::string("[G]\nK=") + c.line + "\n");
        QSettings settings(name(), QSettings::IniFormat);
        std::string refusal;
        const QString text = ZORSettingsFile::text(settings, "G/K", "fallback", &refusal);
        if (c.text) {
            EXPECT_EQ(text, QString::fromUtf8(c.text));
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_EQ(text, "fallback");
            EXPECT_EQ(refusal,
                      "Setting \"G/K\" in \"" + file() +
                          "\" cannot be read exactly as written. Please put its value in double quotes.");
        }
    }
}

TEST_F(ZORSettingsFileTest, OnlyTheLinesOfChangedKeysAreWritten) {
    const std::string original = "; the user's notes\n"
                                 "[KDMDefaults]\n"
                                 "DefaultOutputFolder = /data/KDMs,old\n"
                                 "DisableForensicMarkingAudioAboveChannel=99999999999\n"
                                 "ForceSmpteMode=yes\n"
                                 "\n"
                                 "[Signature]\n"
                                 "SignerCertificateChainItem_0=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0/\\0x)\n"
                                 "SignerPrivateKeyFilePassword=pa,ss\n"
                                 "Old=1\n";
    write(original);
    QSettings settings(name(), QSettings::IniFormat);
    ASSERT_EQ(settings.value("Signature/SignerCertificateChainItem_0").toString(), "/x");

    // Values equal to what the file holds, however it spells them, leave the file untouched.
    const auto before = std::filesystem::last_write_time(file());
    EXPECT_TRUE(
        ZORSettingsFile::write(settings, {{"KDMDefaults/DefaultOutputFolder", QString("/data/KDMs,old")},
                                          {"KDMDefaults/ForceSmpteMode", true},
                                          {"Signature/SignerCertificateChainItem_0", QString("/x")},
                                          {"Signature/SignerPrivateKeyFilePassword", QString("pa,ss")},
                                          {"Signature/Missing", std::nullopt}})
            .isOk());
    EXPECT_EQ(read(), original);
    EXPECT_EQ(std::filesystem::last_write_time(file()), before);

    settings.beginGroup("Signature");
    EXPECT_TRUE(ZORSettingsFile::write(settings, {{"SignerPrivateKeyFilePassword", QString("new,pw")},
                                                  {"Old", std::nullopt},
                                                  {"SignerPrivateKeyFile", QString("/k.pem")}})
                    .isOk());
    settings.endGroup();
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "KDMDefaults/ForceSmpteMode", false).isOk());
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "WindowState/MainGeometry", QRect(1, 2, 3, 4)).isOk());
    EXPECT_EQ(read(), "; the user's notes\n"
                      "[KDMDefaults]\n"
                      "DefaultOutputFolder = /data/KDMs,old\n"
                      "DisableForensicMarkingAudioAboveChannel=99999999999\n"
                      "ForceSmpteMode=false\n"
                      "\n"
                      "[Signature]\n"
                      "SignerCertificateChainItem_0=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0/\\0x)\n"
                      "SignerPrivateKeyFilePassword=\"new,pw\"\n"
                      "SignerPrivateKeyFile=/k.pem\n"
                      "\n"
                      "[WindowState]\n"
                      "MainGeometry=@Rect(1 2 3 4)\n");
    EXPECT_EQ(settings.value("Signature/SignerPrivateKeyFilePassword").toString(), "new,pw");
    EXPECT_FALSE(settings.contains("Signature/Old"));
    EXPECT_EQ(TestSupport::modeOf(file()), 0600u);

    // Put back exactly as spelled before.
    write(original);
    settings.sync();
    const auto spelled = ZORSettingsFile::spellings(settings, "Signature");
    ASSERT_TRUE(spelled.has_value());
    EXPECT_TRUE(
        ZORSettingsFile::setValue(settings, "Signature/SignerPrivateKeyFilePassword", QString("x")).isOk());
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "Signature/Added", QString("y")).isOk());
    EXPECT_TRUE(ZORSettingsFile::remove(settings, "Signature/Old").isOk());
    EXPECT_TRUE(ZORSettingsFile::restore(settings, "Signature", *spelled).isOk());
    EXPECT_EQ(settings.value("Signature/SignerPrivateKeyFilePassword").toStringList(),
              (QStringList{"pa", "ss"}));
    EXPECT_EQ(read().find("SignerPrivateKeyFilePassword=pa,ss\n") != std::string::npos, true);
    EXPECT_EQ(read().find("Added"), std::string::npos);
    EXPECT_NE(read().find("Old=1\n"), std::string::npos);
}

TEST_F(ZORSettingsFileTest, NothingIsWrittenThroughALinkFifoOrDevice) {
    const std::string users = m_dir.file("users-file.txt");
    struct Case {
        const char* name;
        std::function<void()> swap;
        std::string message;
    } cases[] = {
        {"link to a user's file", [&] { std::filesystem::create_symlink(users, file()); },
         "File \"" + file() + "\" is a symbolic link and is not used."},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); },
         "File \"" + file() + "\" is not a regular file and is not used."},
        {"link to /dev/null", [&] { std::filesystem::create_symlink("/dev/null", file()); },
         "File \"" + file() + "\" is a symbolic link and is not used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(users, "mine\n");
        ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
        write("[G]\nK=1\n");
        QSettings settings(name(), QSettings::IniFormat);
        std::filesystem::remove(file());
        c.swap();
        const auto started = std::chrono::steady_clock::now();
        const Hux::ZORRetVal written = ZORSettingsFile::setValue(settings, "G/K", 2);
        EXPECT_EQ(written.getMessage(), c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(TestSupport::readFile(users), "mine\n");
        EXPECT_EQ(TestSupport::modeOf(users), 0644u);
        std::filesystem::remove(file());
    }
}

} // namespace
