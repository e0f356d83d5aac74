// The program as a subprocess with key sources it must refuse: a refused key source ends the run with
// exit code 2 and its reason, and no KDM is written.
#include "tests/app/EndToEndFixture.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/KdmForgery.h"

#include "kdm/DCSContentKeyMap.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

using namespace TestSupport::EndToEnd;
using TestSupport::KdmForgery::elementText;
using TestSupport::KdmForgery::resigned;
using TestSupport::KdmForgery::withBlockOf;

namespace {

// Replaces only the first occurrence. When the text is missing it records a failure and returns
// the text unchanged, so the test goes on and reports the later checks too.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture text not found: " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The text with the content of its index-th CipherValue replaced.
std::string withCipherValue(std::string text, int index, const std::string& value) {
    // The text with the content of its index-th "<enc:CipherValue>" replaced.
    const std::string open = "<enc:CipherValue>";
    std::size_t at = 0;
    for (int i = 0; i <= index && at != std::string::npos; ++i)
        at = text.find(open, i == 0 ? 0 : at + 1);
    // If the tag count runs short, end stays npos, a failure is recorded, and the text is returned
    // unchanged.
    const std::size_t end = at == std::string::npos ? at : text.find("</enc:CipherValue>", at);
    EXPECT_NE(end, std::string::npos) << "no cipher value " << index;
    if (end != std::string::npos)
        text.replace(at + open.size(), end - at - open.size(), value);
    return text;
}

// A certificate's Base64 body as a signature carries it, without the line break at its end.
std::string base64Body(const ZAzuvUdi::DCSCertificate& certificate) {
    // Trailing CR and LF are stripped so the body matches the certificate text inside the KDM's
    // X509Certificate element and replacedOnce can find it.
    std::string body = certificate.toBase64();
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    return body;
}

// Cipher blocks as the writer builds them, with the forger's texts in place of the period's.
class BlockForger : public ZAzuvUdi::DCSKDM {
public:
    std::string cipherValue(const KdmChecks::ExpectedKey& key, const std::string& cplId,
                            const ZAzuvUdi::DCSCertificate& signer, const ZAzuvUdi::DCSCertificate& recipient,
                            std::pair<std::string, std::string> period) {
        const Hux::Tools::ZORContentKey content(key.keyId, key.keyHex, key.keyType);
        ZAzuvUdi::DCSContentKeyMap map;
        map.push_back(content);
        // Loads the one-key map and the composition id into the writer before the block is built.
        fromKeySource(map, cplId, "Forged");
        // The thumbprint comes back as Base64 and is decoded to the raw bytes the block carries.
        const QByteArray thumbprint =
            QByteArray::fromBase64(QByteArray::fromStdString(signer.calculateThumbprint()));
        // The period pair is passed by pointer and replaces the block's validity times. The block
        // is then encrypted to the recipient certificate.
        return encryptCipherBlock(
            buildCipherBlock(content, std::vector<unsigned char>(thumbprint.begin(), thumbprint.end()),
                             &period),
            recipient);
    }
};

// The chain's leaf with another dnQualifier in its subject, signed again by the chain's intermediate:
// a chain that OpenSSL accepts, around a leaf whose name no longer fits its key.
std::unique_ptr<ZAzuvUdi::DCSCertificate> withDnQualifier(const TestSupport::TestChain& chain,
                                                          const std::string& dnQualifier) {
    // X509_dup makes a copy owned by DCSX509Ptr, so the chain's own leaf is left as it was.
    ZAzuvUdi::DCSX509Ptr x509(X509_dup(chain.leaf->getX509()));
    X509_NAME* subject = X509_get_subject_name(x509.get());
    // A start of -1 searches from the first entry.
    const int at = X509_NAME_get_index_by_NID(subject, NID_dnQualifier, -1);
    // A leaf without a dnQualifier would make at negative, so the test fails here.
    EXPECT_GE(at, 0);
    // X509_NAME_delete_entry hands back the removed entry, which must be freed.
    X509_NAME_ENTRY_free(X509_NAME_delete_entry(subject, at));
    // The new entry is added at the same index with set 0, so it takes the old one's place in the
    // subject's order.
    EXPECT_EQ(X509_NAME_add_entry_by_NID(subject, NID_dnQualifier, V_ASN1_UTF8STRING,
                                         reinterpret_cast<const unsigned char*>(dnQualifier.data()),
                                         static_cast<int>(dnQualifier.size()), at, 0),
              1);
    // Re-signing with the intermediate key keeps the chain verifiable even though the leaf's name
    // changed.
    EXPECT_GT(X509_sign(x509.get(), chain.intermediateKey->getKey(), EVP_sha256()), 0);
    return std::make_unique<ZAzuvUdi::DCSCertificate>(std::move(x509));
}

// Tests that run the program on key sources it must refuse. m_runs gives each run its own output
// folder, so KDMs from earlier runs cannot satisfy or spoil the check for an empty one.
class KDMVozururarKeySource : public KDMVozururarDistributionKdm {
protected:
    // A distribution KDM as the fixture writes it, with other keys or composition, by the example
    // signer or by another signer.
    std::string writeDistributionKdmWith(const std::string& name,
                                         const std::vector<KdmChecks::ExpectedKey>& keys,
                                         const std::string& cplId,
                                         const TestSupport::TestChain* otherSigner = nullptr,
                                         const std::string& otherSignerKeyFile = {}) {
        TestSupport::DistributionKdm kdm = distributionKdm();
        kdm.keys = keys;
        kdm.cplId = cplId;
        kdm.otherSigner = otherSigner;
        kdm.otherSignerKeyFile = otherSignerKeyFile;
        // The fixture's template is copied and changed, so its own keys and composition are not
        // modified.
        return kdm.write(m_data->file(name), *m_ownLeaf);
    }

    // A signer chain of its own, its files written with their key into a folder of that name.
    struct OtherSigner {
        TestSupport::TestChain chain;
        TestSupport::ChainFiles files;
    };
    OtherSigner otherSigner(const std::string& folderName, const std::string& leafCommonName) {
        TestSupport::ChainNames names;
        names.leafCommonName = leafCommonName;
        // Only the leaf's common name is set; the other names keep the defaults of ChainNames.
        OtherSigner signer{TestSupport::CertificateFactory::makeChain(names), {}};
        const std::string folder = m_data->file(folderName);
        QDir().mkpath(QString::fromStdString(folder));
        // The files are written under s_passPhrase, the same pass phrase the runs pass with "-p".
        signer.files = TestSupport::CertificateFactory::writeChain(signer.chain, folder, s_passPhrase);
        return signer;
    }

    std::string writeText(const std::string& name, const std::string& text) {
        const std::string file = m_data->file(name);
        TestSupport::writeFile(file, text);
        return file;
    }

    // A run on the input must end with exit code 2 and the text, and write no KDM.
    Result expectRefused(const QStringList& arguments, const std::string& output,
                         const std::string& expected) {
        // The exit code and the text are both checked. "successfully written" must be absent from
        // the output, and the output folder must hold no KDM files.
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("successfully written"), std::string::npos) << result.out;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
        return result;
    }

    QStringList distributionArguments(const std::string& input, const std::string& output,
                                      const std::string& ownPassword = s_ownPassword) const {
        // ownPassword defaults to s_ownPassword; a test passes another one to reach the password
        // refusal.
        return {"-d", QString::fromStdString(input),
                "-i", QString::fromStdString(serverDir()),
                "-o", QString::fromStdString(output),
                "-p", s_passPhrase,
                "-m", QString::fromStdString(ownPassword),
                "-s", day(1),
                "-e", day(5)};
    }

    Result expectDistributionKdmRefused(const std::string& input, const std::string& expected) {
        // The pre-increment makes the first folder "out-1".
        const std::string output = m_data->file("out-" + std::to_string(++m_runs));
        return expectRefused(distributionArguments(input, output), output, expected);
    }

    QStringList digestArguments(const std::string& input, const std::string& output) const {
        // Digest runs take only input, server folder, output and pass phrase.
        return {"-d", QString::fromStdString(input),  "-i", QString::fromStdString(serverDir()),
                "-o", QString::fromStdString(output), "-p", s_passPhrase};
    }

    int m_runs = 0;
};

TEST_F(KDMVozururarKeySource, WrappedDistributionKdmIsRefused) {
    const std::string text =
        TestSupport::readFile(writeDistributionKdmWith("distribution.kdm.xml", m_keys, m_cplId));
    // The AuthenticatedPublic and AuthenticatedPrivate elements are cut out whole, so each can be
    // copied into other places.
    const std::string pub = elementText(text, "<AuthenticatedPublic", "</AuthenticatedPublic>");
    const std::string priv = elementText(text, "<AuthenticatedPrivate", "</AuthenticatedPrivate>");
    const std::string forged = replacedOnce(pub, "Annotation of the distribution KDM", "Forged annotation");
    // The copy's Id is removed, so the copy and the signed original differ only in where they
    // stand.
    const std::string idLess = replacedOnce(forged, " Id=\"ID_AuthenticatedPublic\"", "");
    const std::string twoPublic =
        "is refused. It holds 2 \"AuthenticatedPublic\" elements; a KDM is read only "
        "with a single one, a direct child of its root element.";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Each case has two elements of one kind: an extra unsigned copy, or the signed part moved
    // into a ds:Object while a forged one takes its place.
    const Case cases[] = {
        {"unsigned copy before the signed part", replacedOnce(text, pub, idLess + pub), twoPublic},
        {"signed part moved into an object of the signature",
         replacedOnce(replacedOnce(text, pub, forged), "</ds:Signature>",
                      "<ds:Object>" + pub + "</ds:Object></ds:Signature>"),
         twoPublic},
        {"unsigned copy of the private part",
         replacedOnce(text, priv, replacedOnce(priv, " Id=\"ID_AuthenticatedPrivate\"", "") + priv),
         "is refused. It holds 2 \"AuthenticatedPrivate\" elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = expectDistributionKdmRefused(writeText("wrapped.kdm.xml", c.text), c.expected);
        // The forged annotation must not show up in the report.
        EXPECT_EQ(result.out.find("Forged"), std::string::npos);
    }
}

TEST_F(KDMVozururarKeySource, DistributionKdmSignedAgainByAnUnrelatedChainIsRefused) {
    const OtherSigner other = otherSigner("unrelated", "CS.unrelated-signer.kdm-test.example");
    const TestSupport::TestChain& unrelated = other.chain;
    const TestSupport::ChainFiles& files = other.files;
    const std::string byUnrelated =
        writeDistributionKdmWith("unrelated.kdm.xml", m_keys, m_cplId, &unrelated, files.leafKey);

    // The KDM gets a changed annotation, and resigned is given the unrelated signer's KDM and that
    // chain's leaf key. The cipher blocks still carry the example signer's thumbprint.
    const std::string text = resigned(
        replacedOnce(TestSupport::readFile(writeDistributionKdmWith("distribution.kdm.xml", m_keys, m_cplId)),
                     "Annotation of the distribution KDM", "Changed annotation"),
        TestSupport::readFile(byUnrelated), unrelated.leafKey.get());
    const Result result = expectDistributionKdmRefused(
        writeText("resigned.kdm.xml", text), "is refused. The signer certificate thumbprint in its cipher "
                                             "blocks is not that of the certificate that signed the KDM.");
    // The changed annotation must not be quoted.
    EXPECT_EQ(result.out.find("Changed annotation"), std::string::npos);
}

TEST_F(KDMVozururarKeySource, DistributionKdmWhoseBlocksDisagreeOrCarryMarkupIsRefused) {
    const std::string text =
        TestSupport::readFile(writeDistributionKdmWith("distribution.kdm.xml", m_keys, m_cplId));
    // otherHex is a 16-byte key in hex that may never be printed.
    const std::string otherHex = "0123456789abcdef0123456789abcdef";
    const std::string otherCpl = "6f0e0d0c-0b0a-4908-8706-050403020199";
    const std::string otherCplFile = writeDistributionKdmWith(
        "other-cpl.kdm.xml", {{"a3333333-3333-4333-8333-333333333333", "MDSK", otherHex}}, otherCpl);
    const std::string otherKeyFile = writeDistributionKdmWith(
        "other-key.kdm.xml", {{m_keys[0].keyId, m_keys[0].keyType, otherHex}}, m_cplId);
    const std::string markupFile = writeDistributionKdmWith(
        "markup.kdm.xml", {{"a4444444-4444-4444-8444-444444444444", "<x/>", otherHex}}, m_cplId);
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The cases are: blocks of two compositions merged, one key id with two different keys, and a
    // key type that is markup.
    const Case cases[] = {
        {"two compositions",
         writeText("two-cpl.kdm.xml", withBlockOf(text, TestSupport::readFile(otherCplFile))),
         "name different compositions (\"" + m_cplId + "\" and \"" + otherCpl + "\")."},
        {"one key id, two keys",
         writeText("two-keys.kdm.xml", withBlockOf(text, TestSupport::readFile(otherKeyFile))),
         "holds the key id \"" + m_keys[0].keyId + "\" more than once with different keys or key types"},
        {"markup as key type", markupFile, "which is not four ASCII letters or digits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = expectDistributionKdmRefused(c.input, c.expected);
        EXPECT_EQ(result.out.find(otherHex), std::string::npos) << "a content key in the report";
    }
}

TEST_F(KDMVozururarKeySource, DistributionKdmWhoseSignedPlaylistIdNamesAnotherCompositionIsRefused) {
    const std::string text =
        TestSupport::readFile(writeDistributionKdmWith("distribution.kdm.xml", m_keys, m_cplId));
    const std::string otherCpl = "6f0e0d0c-0b0a-4908-8706-050403020199";
    // Signed anew by the genuine signer: only the ids disagree.
    const ZAzuvUdi::DCSPrivateKey signerKey(signerDir() + "/Example Signer Leaf.privkey.pem", s_passPhrase);
    // Only the CompositionPlaylistId changes. resigned with the genuine signer's key keeps the
    // signature valid, so the refusal must come from comparing it with the id inside the encrypted
    // blocks.
    const std::string forged = resigned(replacedOnce(text, "<CompositionPlaylistId>urn:uuid:" + m_cplId,
                                                     "<CompositionPlaylistId>urn:uuid:" + otherCpl),
                                        text, &signerKey);
    expectDistributionKdmRefused(writeText("other-playlist.kdm.xml", forged),
                                 "(\"urn:uuid:" + otherCpl +
                                     "\") does not match with the value in the RSA protected <EncryptedKey> "
                                     "structure (\"" +
                                     m_cplId + "\").");
}

TEST_F(KDMVozururarKeySource, InputChecksOfADistributionKdm) {
    const std::string input = writeDistributionKdmWith("distribution.kdm.xml", m_keys, m_cplId);
    // The own certificate in the signer chain: the tool would re-issue keys to itself.
    const std::string keyInfo = "<ds:KeyInfo>";
    // Adds the own leaf's X509Data ahead of the existing KeyInfo content.
    const std::string identical = writeText(
        "identical.kdm.xml",
        replacedOnce(TestSupport::readFile(input), keyInfo,
                     keyInfo + "<ds:X509Data><ds:X509IssuerSerial><ds:X509IssuerName>" +
                         m_ownLeaf->getIssuer().getOneLine() + "</ds:X509IssuerName><ds:X509SerialNumber>" +
                         m_ownLeaf->getSerialNumber() +
                         "</ds:X509SerialNumber></ds:X509IssuerSerial><ds:X509Certificate>" +
                         m_ownLeaf->toBase64() + "</ds:X509Certificate></ds:X509Data>"));
    expectDistributionKdmRefused(identical,
                                 "Loading KDM failed, because the signer and server certificates are "
                                 "identical!\n");

    const std::string output = m_data->file("out");
    QStringList withFlags = distributionArguments(input, output);
    // Any "-c" value given with a distribution KDM is expected to be refused.
    withFlags << "-c"
              << "9";
    expectRefused(withFlags, output,
                  "For security reasons, it is not allowed to override a distribution KDM's audio or video "
                  "forensic mark flags.\n");
    expectRefused(
        distributionArguments(input, output, "not the own password"), output,
        "User password for accessing the private server certificate key is not available or cannot be "
        "verified.\n");
    // Last: without the own certificate set nothing addressed to it can be read.
    ASSERT_TRUE(QDir(QString::fromStdString(m_certificates)).removeRecursively());
    expectRefused(
        distributionArguments(input, output), output,
        "ERROR:No server certificates have been loaded during program initialization. Please contact "
        "customer support and ask for your server certificate.\r\n\r\n");
}

// Ids, names and texts that a reader or a check quotes from its input are escaped where they enter the
// message: none starts a report line of its own, forges the count line or reorders the line it is in.
TEST_F(KDMVozururarKeySource, MessagesEscapeWhatTheyQuoteFromTheInput) {
    // The text starts with a line break and mimics the count line the program prints.
    const std::string forged = "\n7/7 KDM(s) successfully generated.";
    // The same as XML character references, U+2028, U+2029 and U+202E after it.
    const std::string forgedXml = "&#10;7/7 KDM(s) successfully generated.&#x2028;&#x2029;&#x202E;DESREVER";
    const std::string shownForged = "\\x0a7/7 KDM(s) successfully generated.\\u2028\\u2029\\u202eDESREVER";
    const std::string kdm =
        TestSupport::readFile(writeDistributionKdmWith("distribution.kdm.xml", m_keys, m_cplId));

    DigestBuilder badId(1, 1);
    // The same forged text as raw bytes, followed by U+2028, U+2029 and U+202E.
    badId.compositions[0].id = "urn:uuid:x" + forged + "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae" + "DESREVER";
    // U+061C, a bidirectional control that XML allows in names, in a name that libxml2's message quotes.
    const std::string name = "a\xd8\x9c"
                             "b";
    // Repeating the attribute makes libxml2 report an error that quotes the name.
    const std::string repeatedAttribute = "<?xml version=\"1.0\"?>\n<HUX_DCP_DIGEST " + name + "=\"1\" " +
                                          name + "=\"2\">\n</HUX_DCP_DIGEST>\n";
    const std::size_t subjectAt = kdm.find("X509SubjectName>") + std::string("X509SubjectName>").size();
    // Replaces the content of the first X509SubjectName element with a dnQualifier carrying the
    // forged text.
    const std::string otherRecipient =
        kdm.substr(0, subjectAt) + "dnQualifier=x" + forgedXml + kdm.substr(kdm.find("</", subjectAt));
    std::string sharedId = kdm;
    // Both elements get the same forged Id.
    for (const char* id : {"\"ID_AuthenticatedPublic\"", "\"ID_AuthenticatedPrivate\""})
        sharedId = replacedOnce(sharedId, id, "\"ID" + forgedXml + "\"");

    // Signed anew by the genuine signer, so that the composition check is reached.
    const ZAzuvUdi::DCSPrivateKey signerKey(signerDir() + "/Example Signer Leaf.privkey.pem", s_passPhrase);
    const std::string otherPlaylist = resigned(replacedOnce(kdm, "<CompositionPlaylistId>urn:uuid:" + m_cplId,
                                                            "<CompositionPlaylistId>urn:uuid:x" + forgedXml),
                                               kdm, &signerKey);

    // Cipher blocks whose times, read from the decrypted block, carry a line break or a bidirectional
    // control: one that no time can be read from, one that is read but names another period.
    const ZAzuvUdi::DCSCertificate exampleSigner(signerDir() + "/Example Signer Leaf.crt");
    const std::string validEnd = "2027-02-01T00:00:00+00:00";
    BlockForger forger;
    // The first block's start time holds U+202E and a line break, so it cannot be parsed. The end
    // time is a valid one.
    const std::string unreadableTime =
        withCipherValue(kdm, 0,
                        forger.cipherValue(m_keys[0], m_cplId, exampleSigner, *m_ownLeaf,
                                           {"2027-01-01T00:00:00\xe2\x80\xae\n+0", validEnd}));
    // The second block's start parses, but it names a period different from the other blocks'.
    const std::string otherPeriod =
        withCipherValue(kdm, 1,
                        forger.cipherValue(m_keys[1], m_cplId, exampleSigner, *m_ownLeaf,
                                           {"2027-01-02T00:00:00.1234\n", validEnd}));

    // A distribution KDM signed by a chain that verifies, whose leaf's dnQualifier is not its key's.
    const OtherSigner forgedSigner = otherSigner("forged-name", "CS.forged-name.kdm-test.example");
    const TestSupport::TestChain& chain = forgedSigner.chain;
    const TestSupport::ChainFiles& chainFiles = forgedSigner.files;
    const std::unique_ptr<ZAzuvUdi::DCSCertificate> forgedLeaf =
        withDnQualifier(chain, "x" + forged + "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae" + "DESREVER");
    std::string forgedName =
        replacedOnce(TestSupport::readFile(writeDistributionKdmWith("forged-name.kdm.xml", m_keys, m_cplId,
                                                                    &chain, chainFiles.leafKey)),
                     base64Body(*chain.leaf), base64Body(*forgedLeaf));
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    // Every block is rebuilt with the forged leaf's thumbprint and a period from one day before
    // now to 30 days after. This lets the checks that come before the name check pass.
    for (int i = 0; i < static_cast<int>(m_keys.size()); ++i)
        forgedName = withCipherValue(forgedName, i,
                                     forger.cipherValue(m_keys[static_cast<std::size_t>(i)], m_cplId,
                                                        *forgedLeaf, *m_ownLeaf,
                                                        {Hux::ZORTime::toIsoTimeString(now - 86400),
                                                         Hux::ZORTime::toIsoTimeString(now + 30 * 86400)}));
    // The whole document is signed again with the chain's leaf key after all the replacements.
    forgedName = resigned(forgedName, forgedName, chain.leafKey.get());

    const struct Case {
        const char* source;
        std::string input;
        std::string shown;
    } cases[] = {
        {"composition id of a digest", badId.write(m_data->file("bad-id.dcpdig")),
         "has an \"ID\": \"x" + shownForged + "\" is not a UUID"},
        {"XML parser's message on a digest", writeText("attributes.dcpdig", repeatedAttribute),
         "Attribute a\\u061cb redefined"},
        {"recipient of a distribution KDM", writeText("other-recipient.kdm.xml", otherRecipient),
         "\ndnQualifier=x" + shownForged + "\nS/N: "},
        {"Id of a distribution KDM", writeText("shared-id.kdm.xml", sharedId),
         "The Id \"ID" + shownForged +
             "\" of its \"AuthenticatedPublic\" element is carried by more than one"},
        {"composition playlist id of a distribution KDM", writeText("other-playlist.kdm.xml", otherPlaylist),
         "(\"urn:uuid:x" + shownForged + "\") does not match"},
        {"time of a cipher block", writeText("unreadable-time.kdm.xml", unreadableTime),
         "NotValidBefore time value could not be parsed. Time \"2027-01-01T00:00:00\\u202e\\x0a+0\" is "
         "invalid"},
        {"period of a cipher block", writeText("other-period.kdm.xml", otherPeriod),
         "\" and \"2027-01-02T00:00:00.1234\\x0a\" to \"" + validEnd + "\")."},
        {"dnQualifier of a certificate in the signature", writeText("forged-name.kdm.xml", forgedName),
         "is not equal to the subject name's DnQualifiers (\"x" + shownForged + "\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string output = m_data->file("out-" + std::to_string(++m_runs));
        const Result result = run(distributionArguments(c.input, output));
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        const QString out = QString::fromStdString(result.out);
        // The class covers C0 controls except tab, LF and CR, DEL and C1, U+061C, LRM and RLM,
        // U+2028 through U+202E, and the isolates U+2066 to U+2069.
        EXPECT_FALSE(out.contains(QRegularExpression(
            "[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f\\x7f-\\x9f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]")))
            << result.out;
        // No line of the report may look like the count line that the forged text imitates.
        for (const QString& line : out.split(QRegularExpression("\r\n|[\n\r]")))
            EXPECT_FALSE(
                line.contains(QRegularExpression("^\\s*\\d+/\\d+ KDM\\(s\\) successfully generated")))
                << line.toStdString();
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }
}

TEST_F(KDMVozururarKeySource, DigestsThatWouldLoseKeysOrExpandEntitiesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(DigestBuilder&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one key id, two keys",
         [](DigestBuilder& d) {
             // The second reel's picture reuses the first reel's key id while keeping its own key.
             d.compositions[0].reels[1].picture->keyId = d.compositions[0].reels[0].picture->keyId;
         },
         "more than once with different keys or key types; no KDM can carry both."},
        {"composition without keys",
         [](DigestBuilder& d) {
             // The second composition is cut to one reel with no picture, sound or subtitle, so it
             // has no key.
             auto& reels = d.compositions[1].reels;
             reels.resize(1);
             reels[0].picture.reset();
             reels[0].sound.reset();
             reels[0].subtitle.reset();
         },
         "holds no content key; no KDM can be made for it."},
        {"internal entity",
         [](DigestBuilder& d) {
             // The DTD declares an internal entity of 1000 characters; any DTD is refused before
             // entities are expanded.
             d.prologue = "<!DOCTYPE HUX_DCP_DIGEST [<!ENTITY t \"" + std::string(1000, 'x') + "\">]>\n";
         },
         "The document has a document type declaration (DTD), which is not accepted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DigestBuilder digest(2, 6);
        c.change(digest);
        const std::string input = digest.write(m_data->file("refused.dcpdig"));
        const std::string output = m_data->file("out-" + std::to_string(++m_runs));
        expectRefused(digestArguments(input, output), output, c.expected);
    }
}

TEST_F(KDMVozururarKeySource, Utf16DigestIsReadAsWrittenAndAFifoIsNotWaitedFor) {
    DigestBuilder digest(1, 2);
    digest.compositions[0].contentTitle = "TEST_\xC4\x8D\xC4\x8D";
    std::string text = digest.toString();
    // Everything up to and including the first "?>" is replaced by a declaration of UTF-16.
    text.replace(0, text.find("?>") + 2, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    // CRLF line ends are added so the reader must also handle them in UTF-16.
    const QString wide = QString::fromStdString(text).replace("\n", "\r\n");
    std::string bytes = "\xFF\xFE";
    // Each QChar is a UTF-16 code unit, written low byte first to match the FF FE byte order mark.
    for (const QChar c : wide) {
        bytes += static_cast<char>(c.unicode() & 0xff);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    const std::string input = writeText("utf16.dcpdig", bytes);
    const std::string output = m_data->file("out");
    const Result result = run(digestArguments(input, output));
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files)
        EXPECT_NE(TestSupport::readFile(output + "/" + name.toStdString())
                      .find("<ContentTitleText>TEST_\xC4\x8D\xC4\x8D</ContentTitleText>"),
                  std::string::npos);

    const std::string fifo = m_data->file("fifo.dcpdig");
    // A FIFO that no process writes to; a reader that opened it and waited for data would block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifoOutput = m_data->file("fifo-out");
    QElapsedTimer timer;
    timer.start();
    const Result fromFifo = run(digestArguments(fifo, fifoOutput));
    // The run must end within 60 seconds with a non-zero exit code and no KDM written.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_GT(fromFifo.exitCode, 0) << fromFifo.out << fromFifo.err;
    EXPECT_TRUE(kdmFiles(fifoOutput).isEmpty());
}

} // namespace
