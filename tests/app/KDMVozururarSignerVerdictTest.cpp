// One verdict on a signer chain wherever it is judged: the profile check, the chain check, the signature
// setup's OK and a command-line run that signs with what the setup stored.
#include "security/DCSCertificateChain.h"
#include "security/DCSSignatureSetupDialog.h"
#include "tests/app/EndToEndFixture.h"
#include "tests/security/SignerSetupFixture.h"
#include "tests/support/CertificateFactory.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace TestSupport::EndToEnd;
using ZAzuvUdi::DCSCertificate;
using SignerSetupFixture::q;

namespace {

// The name with every entry a UTF8String, as openssl req writes names by default; the dnQualifier, which
// openssl always writes as a PrintableString, stays one.
ZAzuvUdi::DCSX509NamePtr utf8Copy(const X509_NAME* name) {
    ZAzuvUdi::DCSX509NamePtr copy(X509_NAME_new());
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        X509_NAME_add_entry_by_NID(copy.get(), nid,
                                   nid == NID_dnQualifier ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING,
                                   ASN1_STRING_get0_data(value), ASN1_STRING_length(value), -1, 0);
    }
    return copy;
}

// The same chain with UTF8String names, each certificate signed again by its issuer's key.
void useUtf8Names(TestSupport::TestChain& chain) {
    const std::pair<std::unique_ptr<DCSCertificate>*, const ZAzuvUdi::DCSPrivateKey*> signedBy[] = {
        {&chain.root, chain.rootKey.get()},
        {&chain.intermediate, chain.rootKey.get()},
        {&chain.leaf, chain.intermediateKey.get()},
    };
    for (const auto& [certificate, issuerKey] : signedBy) {
        ZAzuvUdi::DCSX509Ptr x509(X509_dup((*certificate)->getX509()));
        X509_set_subject_name(x509.get(), utf8Copy(X509_get_subject_name(x509.get())).get());
        X509_set_issuer_name(x509.get(), utf8Copy(X509_get_issuer_name(x509.get())).get());
        ASSERT_GT(X509_sign(x509.get(), issuerKey->getKey(), EVP_sha256()), 0);
        *certificate = std::make_unique<DCSCertificate>(std::move(x509));
    }
}

int commonNameType(const DCSCertificate& certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate.getX509());
    return ASN1_STRING_type(X509_NAME_ENTRY_get_data(
        X509_NAME_get_entry(subject, X509_NAME_get_index_by_NID(subject, NID_commonName, -1))));
}

using KDMVozururarSignerVerdict = KDMVozururarEndToEnd;

TEST_F(KDMVozururarSignerVerdict, ConformingChainPassesEveryCheckAndSignsFromTheCommandLine) {
    const struct {
        const char* name;
        bool utf8Names;
        bool derAndBase64; // the chain files as DER and bare Base64 instead of PEM
    } cases[] = {
        {"PrintableString names", false, false},
        {"UTF8String names", true, false},
        {"chain files in DER and Base64", true, true},
    };
    const DigestBuilder digest(1, 1);
    const std::string digestFile = digest.write(m_data->file("feature.dcpdig"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
        if (c.utf8Names)
            useUtf8Names(chain);
        ASSERT_EQ(commonNameType(*chain.leaf), c.utf8Names ? V_ASN1_UTF8STRING : V_ASN1_PRINTABLESTRING);

        // The profile check and the strict chain check that the setup applies.
        ZAzuvUdi::DCSCertificateChain checked;
        for (const DCSCertificate* certificate :
             {chain.root.get(), chain.intermediate.get(), chain.leaf.get()}) {
            std::vector<Hux::ZORRetVal> findings;
            const Hux::ZORRetVal profile =
                certificate->verify(ZAzuvUdi::DCSCertType::NotDetermined, false, &findings);
            EXPECT_EQ(profile.getCode(), 0) << profile.getMessage();
            EXPECT_EQ(profile.getMessage(), "ok.\n");
            checked.addCertificate(certificate, false, -1);
        }
        checked.sort();
        const Hux::ZORRetVal chainResult = checked.isValid(false, true, true, true, true);
        EXPECT_EQ(chainResult.getCode(), 0) << chainResult.getMessage();

        // The signature setup, as a person uses it: fields filled, "Save Password" ticked, OK clicked.
        TestSupport::TempDir dir;
        const TestSupport::ChainFiles files =
            TestSupport::CertificateFactory::writeChain(chain, dir.path(), "signer12");
        QStringList chainFiles{q(files.intermediate), q(files.root)};
        if (c.derAndBase64) {
            TestSupport::CertificateFactory::writeBase64(*chain.intermediate, dir.file("intermediate.cer"));
            TestSupport::CertificateFactory::writeDer(*chain.root, dir.file("root.der"));
            chainFiles = {q(dir.file("intermediate.cer")), q(dir.file("root.der"))};
        }
        {
            QSettings settings(q(settingsFile()), QSettings::IniFormat);
            ZAzuvUdi::DCSSignatureSetupDialog dialog(&settings, nullptr, false, false);
            dialog.show();
            dialog.setSignerCertificateFile(q(files.leaf));
            dialog.setSignerPrivateKeyFile(q(files.leafKey));
            dialog.setSignerPrivateKeyPassword("signer12");
            dialog.setSignerCertificateChain(chainFiles);
            dialog.findChild<QCheckBox*>("savePassword")->setChecked(true);
            SignerSetupFixture::BoxCatcher refusals;
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
            for (const auto& box : refusals.boxes)
                ADD_FAILURE() << box.text.toStdString() << "\n" << box.detail.toStdString();
            ASSERT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
        }

        // The command line signs with what the setup stored, and xmlsec1 verifies it against the root.
        const std::string output = dir.file("out");
        const Result result = run({"-d", q(digestFile), "-i", q(serverDir() + "/Example Server 001.pem"),
                                   "-o", q(output), "-v", "3"});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("1/1 KDM(s) successfully generated."), std::string::npos) << result.out;
        const QStringList written = kdmFiles(output);
        ASSERT_EQ(written.size(), 1);
        EXPECT_TRUE(KdmChecks::signatureVerifies(output + "/" + written[0].toStdString(), files.root));
    }
}

} // namespace
