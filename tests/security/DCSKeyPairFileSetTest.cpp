#include "security/DCSKeyPairFileSet.h"

#include "foundation/ZORException.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPrivateKeyPasswordVerifier.h"
#include "security/DCSUserPassword.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/support/CertificateFactory.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ZAzuvUdi;
namespace F = KeyPairSetFixture;

namespace {

unsigned modeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

bool exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

void setModified(const std::string& path, qint64 secondsAgo) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}

std::string leafCommonName() {
    return F::s_role + "." + F::s_application + "." + F::made().id.substr(0, 13) + F::s_domain;
}

class DCSKeyPairFileSetTest : public ::testing::Test {
protected:
    DCSKeyPairFileSet m_set{F::s_prefix, DCSCertUsageServer, nullptr};
    TestSupport::TempDir m_dir;
};

} // namespace

TEST_F(DCSKeyPairFileSetTest, CreatedSetHoldsFourCertificatesAndOwnerOnlySecrets) {
    const std::string folder = F::made().dir.path();
    const auto chain =
        DCSCertificateChain::parseChainFile(F::path(folder, ".chain.sha256.pem"), DCSCertFormat::PEM);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0]->getSubject().getCommonName(), leafCommonName());
    EXPECT_EQ(chain[3]->getSubject().getOrganizationalUnitName(), ".ROOT.WENDELMARK.EXAMPLE");
    const DCSCertificate leaf(F::path(folder, ".cert.sha256.crt"));
    EXPECT_EQ(leaf.getSubject().getCommonName(), leafCommonName());
    EXPECT_EQ(leaf.getSubject().getOrganizationalUnitName(), ".CA2.WENDELMARK.EXAMPLE");

    EXPECT_EQ(modeOf(F::path(folder, ".privkey.pem")), 0600u);
    EXPECT_EQ(modeOf(F::path(folder, ".privkey.passwd")), 0600u);
    // The key opens with the crypted form of the password, as the password file holds it.
    DCSUserPassword stored;
    stored.load(F::path(folder, ".privkey.passwd"));
    EXPECT_EQ(stored.getUserPassword(), F::s_password);
    EXPECT_NO_THROW(DCSPrivateKey(F::path(folder, ".privkey.pem"), stored.getCryptedPassword()));
}

TEST_F(DCSKeyPairFileSetTest, LeafIssuedFromAGivenChain) {
    const TestSupport::TestChain issuers = TestSupport::CertificateFactory::makeChain();
    DCSCertificateChain chain;
    chain.addCertificate(issuers.root.get(), false, -1);
    chain.addCertificate(issuers.intermediate.get(), false, -1);
    m_set.assembleFileNames("abc", m_dir.path(), m_dir.path());
    const DCSPrivateKey key;
    // A domain without its leading "." gets exactly one.
    m_set.createPublicCertificates(&key, "VAVIV", "app", "idpart", "kdm-test.example",
                                   issuers.intermediateKey.get(), &chain, 4711);
    ASSERT_EQ(chain.size(), 3u);
    const DCSCertificate* leaf = chain.getCertificates().front();
    EXPECT_EQ(leaf->getSubject().getCommonName(), "VAVIV.app.idpart.kdm-test.example");
    EXPECT_EQ(leaf->getSubject().getOrganizationName(),
              issuers.intermediate->getSubject().getOrganizationName());
    const DCSCertificate saved(m_dir.file(F::s_prefix + "_abc.cert.sha256.crt"));
    EXPECT_EQ(saved.getSerialNumber(), "4711");
    EXPECT_EQ(DCSCertificateChain::parseChainFile(m_set.getCertChainPath(), DCSCertFormat::PEM).size(), 3u);
}

TEST_F(DCSKeyPairFileSetTest, LoadsTheToolsOwnSetWithItsFilters) {
    F::copyInto(m_dir.path());
    m_set.setFilterForLeafsCommonName(s_strLeafCommonNameFilter.toStdString());
    m_set.setFilterForLeafsIssuerCommonName("*" + s_strCertificateIssuerSuffix.toStdString());
    const Hux::ZORRetVal result = m_set.load(m_dir.path(), m_dir.path());
    EXPECT_EQ(result.getCode(), 0) << result.getMessage() << result.getDetail();
    EXPECT_EQ(m_set.getId(), F::made().id);
    ASSERT_NE(m_set.getLeafCertificate(), nullptr);
    EXPECT_EQ(m_set.getLeafCertificate()->getSubject().getCommonName(), leafCommonName());
    EXPECT_TRUE(m_set.exists());
    EXPECT_EQ(m_set.getPrivateKey(), nullptr);
}

TEST_F(DCSKeyPairFileSetTest, LeafNameChecks) {
    F::copyInto(m_dir.path());
    const std::string cn = leafCommonName();
    struct Case {
        std::string leafFilter, revocation, issuerFilter;
        int code;
        std::string message, detail;
    } cases[] = {
        {"VAVIV*", "", "", 0, "True.", ""},
        {"*other*", "", "", -1, "Certificate is not certified for this host application.",
         "Expected: *other*\nFound: " + cn},
        {"vaviv." + F::s_application + ".*", "", "", 0, "True.", ""},
        {"SM." + F::s_application + ".*", "", "", -1, "Role of certificate is not suitable for this purpose.",
         "Expected: SM\nFound: VAVIV"},
        {"", cn, "", -1, "Certificate is not certified for this host application.",
         "Revocated: " + cn + "\nFound: " + cn},
        {"", "", "*.OTHER.EXAMPLE", -1, "Certificate is not certified for this host application.",
         "Expected: *.OTHER.EXAMPLE\nFound: .WENDELMARK.EXAMPLE"},
    };
    for (const auto& c : cases) {
        DCSKeyPairFileSet set(F::s_prefix, DCSCertUsageServer, nullptr);
        set.setFilterForLeafsCommonName(c.leafFilter);
        set.setRevocationListForLeafsSubjectCommonName(c.revocation);
        set.setFilterForLeafsIssuerCommonName(c.issuerFilter);
        const Hux::ZORRetVal result = set.load(m_dir.path(), m_dir.path());
        EXPECT_EQ(result.getCode(), c.code) << c.leafFilter << c.revocation << c.issuerFilter;
        EXPECT_EQ(result.getMessage(), c.message);
        EXPECT_EQ(result.getDetail(), c.detail);
    }
}

TEST_F(DCSKeyPairFileSetTest, FindsTheNewestKeyFileAndItsWholeId) {
    EXPECT_EQ(m_set.load(m_dir.path(), m_dir.path()).getMessage(),
              "Private key \"" + m_dir.path() + "/" + F::s_prefix + "_*.privkey.pem\" not found");
    EXPECT_EQ(m_set.load(m_dir.path(), m_dir.path()).getCode(), 1);

    const std::string odd = m_dir.file(F::s_prefix + "_a_b.c.privkey.pem");
    const std::string older = m_dir.file(F::s_prefix + "_zzz.privkey.pem");
    TestSupport::writeFile(odd, "x");
    TestSupport::writeFile(older, "x");
    setModified(older, 3600);
    Hux::ZORRetVal result = m_set.load(m_dir.path(), m_dir.path());
    EXPECT_EQ(m_set.getId(), "a_b.c");
    EXPECT_EQ(result.getMessage(),
              "Certificate chain \"" + m_dir.file(F::s_prefix + "_a_b.c.chain.sha256.pem") + "\" not found");

    setModified(odd, 7200);
    TestSupport::writeFile(m_dir.file(F::s_prefix + "_zzz.chain.sha256.pem"), "x");
    result = m_set.load(m_dir.path(), m_dir.path());
    EXPECT_EQ(m_set.getId(), "zzz");
    EXPECT_EQ(result.getMessage(),
              "Leaf certificate \"" + m_dir.file(F::s_prefix + "_zzz.cert.sha256.crt") + "\" not found");
    EXPECT_EQ(result.getCode(), DCSKeyPairFileSet::s_codePartOfASet);

    // A name that differs from the prefix only in letter case is found, but yields no id.
    TestSupport::TempDir other;
    TestSupport::writeFile(other.file("KelvoraKdmGen_x.privkey.pem"), "x");
    result = m_set.load(other.path(), other.path());
    EXPECT_EQ(m_set.getId(), "");
    EXPECT_EQ(result.getMessage(),
              "Certificate chain \"" + other.file(F::s_prefix + "_.chain.sha256.pem") + "\" not found");
}

TEST_F(DCSKeyPairFileSetTest, BrokenChainThrows) {
    F::copyInto(m_dir.path());
    // The chain without its root no longer reaches a trust anchor.
    const std::string chainFile = F::path(m_dir.path(), ".chain.sha256.pem");
    const std::string pem = TestSupport::readFile(chainFile);
    const std::string endMarker = "-----END CERTIFICATE-----\n";
    std::string withoutRoot;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = pem.find(endMarker, at) + endMarker.size();
        withoutRoot += pem.substr(at, end - at);
        at = end;
    }
    TestSupport::writeFile(chainFile, withoutRoot);
    EXPECT_THROW(m_set.load(m_dir.path(), m_dir.path()), Hux::ZORException);
    EXPECT_EQ(m_set.getLeafCertificate(), nullptr);

    QFile::remove(QString::fromStdString(F::path(m_dir.path(), ".cert.sha256.crt")));
    EXPECT_EQ(m_set.load(m_dir.path(), m_dir.path()).getCode(), DCSKeyPairFileSet::s_codePartOfASet);
    EXPECT_FALSE(m_set.exists());
}

TEST_F(DCSKeyPairFileSetTest, PasswordIsCheckedAgainstTheKey) {
    F::copyInto(m_dir.path());
    ASSERT_EQ(m_set.load(m_dir.path(), m_dir.path()).getCode(), 0);
    EXPECT_TRUE(m_set.exists());
    EXPECT_TRUE(m_set.getUserPasswordFileExists());

    EXPECT_FALSE(m_set.verifyUserPassword(""));
    const Hux::ZORRetVal closed = m_set.loadPrivateKey("");
    EXPECT_EQ(closed.getCode(), -1);
    EXPECT_EQ(closed.getMessage(), "Private key cannot be decrypted without the user password.");
    EXPECT_EQ(m_set.getPrivateKey(), nullptr);

    const Hux::ZORRetVal wrong = m_set.setPrivateKeyPassword("wrong123", false, false);
    EXPECT_EQ(wrong.getMessage(),
              "Private key password file cannot be decrypted because the user password is incorrect.");
    EXPECT_EQ(m_set.getUserPassword(), "");

    EXPECT_EQ(m_set.loadPrivateKeyPassword().getCode(), 0);
    ASSERT_NE(m_set.getPrivateKey(), nullptr);
    const std::string remembered = m_set.getUserPassword();
    EXPECT_FALSE(remembered.empty());
    // Once remembered, any pass phrase counts as verified...
    EXPECT_TRUE(m_set.verifyUserPassword("anything"));
    // ...but a new password must still open the key before it replaces the remembered one or the file.
    const std::string passwordFile = F::path(m_dir.path(), ".privkey.passwd");
    const std::string storedBefore = TestSupport::readFile(passwordFile);
    EXPECT_EQ(m_set.setPrivateKeyPassword("wrong123", false, true).getCode(), -1);
    EXPECT_EQ(m_set.getUserPassword(), remembered);
    EXPECT_EQ(TestSupport::readFile(passwordFile), storedBefore);
    EXPECT_NE(m_set.getPrivateKey(), nullptr);
    EXPECT_EQ(m_set.setPrivateKeyPassword(F::s_password, false, false).getCode(), 0);

    const DCSPrivateKeyPasswordVerifier* verifier = m_set.getPrivateKeyPasswordVerifier();
    ASSERT_NE(verifier, nullptr);
    EXPECT_EQ(verifier->getOriginalPath(), F::path(m_dir.path(), ".privkey.pem"));
    EXPECT_TRUE(verifier->verify(F::s_password));
    EXPECT_FALSE(verifier->verify("wrong123"));
    EXPECT_EQ(m_set.getPrivateKeyPasswordVerifier(), verifier);
}

TEST_F(DCSKeyPairFileSetTest, MissingKeyFileAndMissingPassPhrase) {
    m_set.assembleFileNames("none", m_dir.path(), m_dir.path());
    try {
        m_set.verifyUserPassword("abc");
        FAIL() << "no exception";
    } catch (const Hux::ZORException& e) {
        EXPECT_EQ(std::string(e.what()), "Private key file \"" +
                                             m_dir.file(F::s_prefix + "_none.privkey.pem") +
                                             "\" does ot exist.");
    }
    const DCSPrivateKey key;
    EXPECT_THROW(m_set.createPrivateKey(&key, ""), Hux::ZORDecryptionException);
    EXPECT_FALSE(exists(m_dir.file(F::s_prefix + "_none.privkey.pem")));
}

TEST_F(DCSKeyPairFileSetTest, BackupAndRevert) {
    EXPECT_EQ(m_set.revertBackup().getMessage(), "No complete backup set found!");

    F::copyInto(m_dir.path(), false);
    ASSERT_EQ(m_set.load(m_dir.path(), m_dir.path()).getCode(), 0);
    const std::string key = F::path(m_dir.path(), ".privkey.pem");
    const std::string chain = F::path(m_dir.path(), ".chain.sha256.pem");
    const std::string leaf = F::path(m_dir.path(), ".cert.sha256.crt");
    const std::string password = F::path(m_dir.path(), ".privkey.passwd");

    m_set.backup();
    EXPECT_FALSE(exists(key));
    EXPECT_TRUE(exists(key + ".bak"));
    EXPECT_TRUE(exists(chain + ".bak"));
    EXPECT_TRUE(exists(leaf + ".bak"));
    EXPECT_EQ(m_set.getCertChainPath(), chain + ".bak");

    // A creation that stops half-way: the new key is written, then abandoned.
    m_set.assembleFileNames("11111111-2222-4333-8444-555555555555", m_dir.path(), m_dir.path());
    ASSERT_EQ(m_set.setPrivateKeyPassword("other123", true, true).getCode(), 0);
    const DCSPrivateKey newKey;
    m_set.createPrivateKey(&newKey, "");
    m_set.deleteFiles();

    EXPECT_EQ(m_set.revertBackup().getCode(), 0);
    EXPECT_TRUE(exists(key));
    EXPECT_TRUE(exists(chain));
    EXPECT_TRUE(exists(leaf));
    EXPECT_FALSE(exists(key + ".bak"));
    // It had no password file, and still has none.
    EXPECT_FALSE(exists(password));
    EXPECT_EQ(m_set.getCertChainPath(), chain);
    // The abandoned set's password is not taken for the restored one.
    EXPECT_EQ(m_set.getUserPassword(), "");

    ASSERT_EQ(m_set.load(m_dir.path(), m_dir.path()).getCode(), 0);
    EXPECT_EQ(m_set.getId(), F::made().id);
    EXPECT_EQ(m_set.setPrivateKeyPassword(F::s_password, false, false).getCode(), 0);
}

TEST_F(DCSKeyPairFileSetTest, CopiesFiles) {
    F::copyInto(m_dir.path());
    ASSERT_EQ(m_set.load(m_dir.path(), m_dir.path()).getCode(), 0);
    TestSupport::TempDir target;
    const std::string keys = target.file("keys");
    const std::string certs = target.file("certs");
    EXPECT_EQ(m_set.copyTo(keys, certs).getCode(), 0);
    EXPECT_EQ(modeOf(keys), 0700u);
    EXPECT_EQ(modeOf(F::path(keys, ".privkey.pem")), 0600u);
    EXPECT_TRUE(exists(F::path(keys, ".privkey.passwd")));
    EXPECT_TRUE(exists(F::path(certs, ".chain.sha256.pem")));
    EXPECT_TRUE(exists(F::path(certs, ".cert.sha256.crt")));

    const std::string exportDir = target.file("export");
    QDir().mkpath(QString::fromStdString(exportDir));
    EXPECT_EQ(m_set.copyLeafCertificateTo(exportDir).getCode(), 0);
    EXPECT_EQ(m_set.copyCertificateChainTo(exportDir).getCode(), 0);
    EXPECT_EQ(TestSupport::readFile(F::path(exportDir, ".chain.sha256.pem")),
              TestSupport::readFile(F::path(m_dir.path(), ".chain.sha256.pem")));

    DCSKeyPairFileSet empty(F::s_prefix, DCSCertUsageServer, nullptr);
    EXPECT_EQ(empty.copyCertificateChainTo(exportDir).getMessage(),
              "Certificate chain file \"\" not found..");
    EXPECT_EQ(empty.copyLeafCertificateTo(exportDir).getMessage(), "Leaf certificate file \"\" not found..");
}
