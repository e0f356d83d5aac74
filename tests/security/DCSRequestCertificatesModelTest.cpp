/*
 * Tests DCSRequestCertificatesModel, which gathers the fields of a certificate request, checks
 * each one in its setter, and turns them into XML, an encrypted hex message and a mailto link.
 * Every setter refuses bad input with code -1 and a fixed text and keeps the old value. validate()
 * names the first missing field in a fixed order, and encrypt() and sendRequestByEmail() run that
 * check before doing their own work. The encrypted text is a hex RSA block that carries a random
 * message key, followed by the hex AES body. The receiving side calls setEncryptedMessage and
 * setPrivateKey before decrypt() fills the fields again.
 */
#include "security/DCSRequestCertificatesModel.h"

#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"
#include "tests/security/UrlCapture.h"
#include "tests/support/TestSupport.h"

#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <gtest/gtest.h>

using namespace ZAzuvUdi;
using Model = DCSRequestCertificatesModel;

namespace {

// validate(), encrypt() and sendRequestByEmail() put this text in front of each of their refusals,
// so the tests compare against the prefix plus the specific reason.
const std::string s_refusalPrefix = "Certificate request message cannot be encrypted. ";

// Every field the request needs, as the tool's callers and the dialog set them.
void fill(Model& model) {
    // Each value here is accepted by its setter. The tests that refuse one field depend on every
    // other field already holding a valid value.
    model.setCertificateUsage(DCSCertUsageServer);
    model.setCertificateCommonName("VAVIV", "KELVORAKDMGEN.v14");
    model.setEmail("kdm-support@wendelmark.example");
    model.setApplicationInfo("Kelvora", "1.4.7", 7, 3);
    model.setFilePrefix("kelvorakdmgen");
    model.setSystemDependentPassword("0123456789abcdef");
    model.setUrl("www.screening.example.com");
    model.setLicenseeName("Cinéma Fritz & Söhne <Nord>");
    model.setUserPassword("secret12");
}

// The e-mail is left out so that this helper also suits XML and decryption round trips, which do
// not carry it. The setter test checks the e-mail on its own.
void expectSameFields(const Model& a, const Model& b) {
    EXPECT_EQ(a.getCertificateUsage(), b.getCertificateUsage());
    EXPECT_EQ(a.getLicenseeName(), b.getLicenseeName());
    EXPECT_EQ(a.getUrl(), b.getUrl());
    EXPECT_EQ(a.getUserPassword(), b.getUserPassword());
    EXPECT_EQ(a.getCertificateCommonNameRoles(), b.getCertificateCommonNameRoles());
    EXPECT_EQ(a.getCertificateCommonNameApp(), b.getCertificateCommonNameApp());
    EXPECT_EQ(a.getFilePrefix(), b.getFilePrefix());
    EXPECT_EQ(a.getSystemDependentPassword(), b.getSystemDependentPassword());
    EXPECT_EQ(a.getApplicationName(), b.getApplicationName());
    EXPECT_EQ(a.getApplicationVersion(), b.getApplicationVersion());
    EXPECT_EQ(a.getProgramId(), b.getProgramId());
    EXPECT_EQ(a.getProgramVersionId(), b.getProgramVersionId());
}

// One refusal case: a label for SCOPED_TRACE, the setter call to make, and the exact message it
// must return.
struct Refusal {
    const char* what;
    std::function<Hux::ZORRetVal(Model&)> set;
    std::string message;
};

TEST(DCSRequestCertificatesModelTest, SettersRefuseWithTheirTextsAndKeepTheField) {
    const std::vector<Refusal> cases = {
        {"empty licensee", [](Model& m) { return m.setLicenseeName(""); }, "Licensee name is empty"},
        {"65-byte licensee", [](Model& m) { return m.setLicenseeName(std::string(65, 'a')); },
         "Licensee name is too long."},
        // Counted in bytes: 33 accented letters are 66 bytes.
        {"accented licensee",
         [](Model& m) {
             // "é" takes two bytes in UTF-8, so 33 of them make 66 bytes. That is over the 64-byte
             // limit even though it is only 33 characters.
             std::string name;
             for (int i = 0; i < 33; ++i)
                 name += "é";
             return m.setLicenseeName(name);
         },
         "Licensee name is too long."},
        {"empty password", [](Model& m) { return m.setUserPassword(""); }, "User password is empty"},
        {"13-char password", [](Model& m) { return m.setUserPassword("abcdefghijklm"); },
         "User password is too long."},
        {"empty URL", [](Model& m) { return m.setUrl(""); }, "URL is empty"},
        {"27 chars after www.", [](Model& m) { return m.setUrl("www." + std::string(27, 'a')); },
         "URL is too long."},
        {"usage none", [](Model& m) { return m.setCertificateUsage(DCSCertUsageNone); },
         "Certificate usage is invalid"},
        {"empty e-mail", [](Model& m) { return m.setEmail(""); }, "e-mail is empty"},
        {"empty prefix", [](Model& m) { return m.setFilePrefix(""); }, "certificate file prefix is empty"},
        {"both name parts empty", [](Model& m) { return m.setCertificateCommonName("", ""); },
         "Common name roles are not specified"},
        {"empty application part", [](Model& m) { return m.setCertificateCommonName("ROLE", ""); },
         "Common name application name not specified"},
        {"name 10 + 16",
         [](Model& m) { return m.setCertificateCommonName("R123456789", "A123456789012345"); },
         "Common name is too long."},
        {"application info empty", [](Model& m) { return m.setApplicationInfo("", "", 1, 1); },
         "Application version not specified"},
        {"application name empty", [](Model& m) { return m.setApplicationInfo("", "1.0", 1, 1); },
         "Application name not specified"},
        {"65-char system hash", [](Model& m) { return m.setSystemDependentPassword(std::string(65, 'f')); },
         "System hash is too long."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fully filled model, so a refusal can be told apart from a field
        // that was simply never set.
        Model model;
        fill(model);
        const Hux::ZORRetVal result = c.set(model);
        EXPECT_EQ(result.getCode(), -1);
        EXPECT_EQ(result.getMessage(), c.message);
        // A refusal carries only a code and a message, never a detail.
        EXPECT_TRUE(result.getDetail().empty());
        // A second model filled the same way shows what the fields must still hold, which proves
        // the refused setter changed nothing.
        Model untouched;
        fill(untouched);
        expectSameFields(model, untouched);
        EXPECT_EQ(model.getEmail(), untouched.getEmail());
    }
}

TEST(DCSRequestCertificatesModelTest, AcceptsValuesAtTheirLimits) {
    Model model;
    // A successful setter answers with the message "True." and code 0.
    EXPECT_EQ(model.setCertificateCommonName("R123456789", "A12345678901234").getMessage(), "True.");
    // The system hash is the only field here that accepts an empty value. 64 characters is its
    // maximum.
    EXPECT_TRUE(model.setSystemDependentPassword("").isOk());
    EXPECT_TRUE(model.setSystemDependentPassword(std::string(64, 'f')).isOk());
    EXPECT_TRUE(model.setLicenseeName(std::string(64, 'a')).isOk());
    EXPECT_TRUE(model.setUserPassword("abcdefghijkl").isOk());
}

TEST(DCSRequestCertificatesModelTest, UrlLosesOneLowerCaseWwwAndIsStoredInUpperCase) {
    const struct {
        std::string in;
        std::string stored;
    } cases[] = {
        {"www.screening.example.com", "SCREENING.EXAMPLE.COM"},
        {"WWW.Screening.example.com", "WWW.SCREENING.EXAMPLE.COM"},
        {"www." + std::string(26, 'a'), std::string(26, 'A')},
        {"www.www.example.com", "WWW.EXAMPLE.COM"},
    };
    for (const auto& c : cases) {
        Model model;
        ASSERT_EQ(model.setUrl(c.in).getCode(), 0) << c.in;
        EXPECT_EQ(model.getUrl(), c.stored);
    }
}

// A fresh model has none of these fields, so each validate() reports the next gap in order. ids of
// -1 count as unset, and 0 counts as set. So (-1, -1) still misses the version id, and (-1, 0)
// then misses the program id.
TEST(DCSRequestCertificatesModelTest, ValidateNamesTheFirstMissingFieldInOrder) {
    Model model;
    // Each step supplies the field that the previous validation asked for.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"Set URL first.", [&] { model.setUrl("screening.example.com"); }},
        {"Set user password first.", [&] { model.setUserPassword("secret12"); }},
        {"Set system hash first.", [&] { model.setSystemDependentPassword("abc"); }},
        {"Set licensee name first.", [&] { model.setLicenseeName("Fritz"); }},
        {"Set application name first.", [&] { model.setApplicationInfo("App", "2.0", -1, -1); }},
        {"Set common name application name first.", [&] { model.setCertificateCommonName("R", "A"); }},
        {"Set certificate file name prefix first.", [&] { model.setFilePrefix("p"); }},
        {"Set certificate type first.", [&] { model.setCertificateUsage(DCSCertUsageSigner); }},
        {"Set program version id first.", [&] { model.setApplicationInfo("App", "2.0", -1, 0); }},
        {"Set program id first.", [&] { model.setApplicationInfo("App", "2.0", 0, 0); }},
    };
    for (const auto& [expected, supply] : steps) {
        // Each step supplies its field only after its message has been checked, so the next
        // validate() must move on to the following field.
        EXPECT_EQ(model.validate().getMessage(), s_refusalPrefix + expected);
        supply();
    }
    // Once every field is present, validate() answers code 0 with "True.".
    EXPECT_EQ(model.validate().getCode(), 0);
    EXPECT_EQ(model.validate().getMessage(), "True.");
}

// toXml writes a UTF-8 declaration and escapes &, < and >. Non-ASCII letters are left as they are.
TEST(DCSRequestCertificatesModelTest, XmlRoundTripKeepsUserTextAndElementOrder) {
    Model model;
    fill(model);
    std::string xml;
    ASSERT_EQ(model.toXml(&xml).getCode(), 0);

    EXPECT_NE(xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
    EXPECT_NE(xml.find("<licenseename>Cinéma Fritz &amp; Söhne &lt;Nord&gt;</licenseename>"),
              std::string::npos);
    // Each search starts at the previous element's position, so finding all twelve in turn proves
    // the element order and not just that they are present.
    std::size_t at = xml.find("<CertificateRequest>");
    ASSERT_NE(at, std::string::npos);
    for (const char* element :
         {"type", "licenseename", "url", "userpassword", "commonnameroles", "commonnameapp", "certnameprefix",
          "systemhash", "appname", "appversion", "pid", "vid"}) {
        const std::size_t next = xml.find(std::string("<") + element + ">", at);
        ASSERT_NE(next, std::string::npos) << element << " missing or out of order";
        at = next;
    }
    // The usage is written as a lower-case word and the program id as a decimal number.
    EXPECT_NE(xml.find("<type>server</type>"), std::string::npos);
    EXPECT_NE(xml.find("<pid>7</pid>"), std::string::npos);

    Model read;
    ASSERT_EQ(read.fromXml(xml).getCode(), 0);
    // Reading the XML back through fromXml restores every field that toXml wrote.
    expectSameFields(read, model);
}

TEST(DCSRequestCertificatesModelTest, FromXmlIgnoresCaseAndOrderAndAppliesSetterChecks) {
    Model model;
    const std::string shuffled = "<?xml version=\"1.0\"?><certificaterequest><!-- note -->"
                                 "<VID>2</VID><URL>www.example.org</URL><TYPE>Signer</TYPE><PID>-5x</PID>"
                                 "<LicenseeName>Fritz</LicenseeName><UserPassword>pw12ab</UserPassword>"
                                 "<CommonNameRoles>R</CommonNameRoles><CommonNameApp>A</CommonNameApp>"
                                 "<CertNamePrefix>p</CertNamePrefix><SystemHash>h</SystemHash>"
                                 "<AppName>App</AppName><AppVersion>2.0</AppVersion><extra>x</extra>"
                                 "</certificaterequest>";
    ASSERT_EQ(model.fromXml(shuffled).getCode(), 0);
    EXPECT_EQ(model.getUrl(), "EXAMPLE.ORG");
    EXPECT_EQ(model.getCertificateUsage(), DCSCertUsageSigner);
    // "-5x" is read as -5: the leading number is taken and the trailing text is dropped.
    EXPECT_EQ(model.getProgramId(), -5);
    EXPECT_EQ(model.getProgramVersionId(), 2);

    Model fresh;
    const std::string noVersion =
        "<CertificateRequest><appname>App</appname><url>x.org</url></CertificateRequest>";
    // The missing appversion makes setApplicationInfo refuse. Neither the app name nor the URL
    // read from the same document is kept afterwards.
    const Hux::ZORRetVal refused = fresh.fromXml(noVersion);
    EXPECT_EQ(refused.getMessage(), "Application version not specified");
    EXPECT_TRUE(fresh.getApplicationName().empty());
    EXPECT_TRUE(fresh.getUrl().empty());

    const std::string noIds = "<CertificateRequest><appname>App</appname><appversion>1</appversion>"
                              "<vid></vid></CertificateRequest>";
    // An absent pid leaves the id at -1, but an empty vid element gives 0.
    fresh.fromXml(noIds);
    EXPECT_EQ(fresh.getProgramId(), -1);
    EXPECT_EQ(fresh.getProgramVersionId(), 0);

    // Malformed XML is refused with code -1 and a message that starts with this prefix, followed
    // by the parser's own text.
    const Hux::ZORRetVal broken = fresh.fromXml("<CertificateRequest><url>");
    EXPECT_EQ(broken.getCode(), -1);
    EXPECT_EQ(broken.getMessage().rfind("Parsing certificate request failed. ", 0), 0u);
}

// encrypt() runs validate() first, so an empty model fails on the URL before the missing key is
// even noticed.
TEST(DCSRequestCertificatesModelTest, EncryptNeedsACompleteRequestAndAPublicKey) {
    Model model;
    EXPECT_EQ(model.encrypt().getMessage(), s_refusalPrefix + "Set URL first.");
    fill(model);
    EXPECT_EQ(model.encrypt().getMessage(), s_refusalPrefix + "Set public key first.");
    EXPECT_TRUE(model.getEncryptedMessage().empty());
    // An unreadable public key makes the setter throw instead of returning a refusal, and no key
    // is stored.
    EXPECT_THROW(model.setPublicKey(std::string("not a key")), std::exception);
    EXPECT_EQ(model.encrypt().getMessage(), s_refusalPrefix + "Set public key first.");
}

// The four key setters, taking a key object or its text form for either key, all answer the same
// way as the field setters: code 0, "True." and an empty detail.
TEST(DCSRequestCertificatesModelTest, KeySettersAnswerLikeTheOtherSetters) {
    const DCSPrivateKey support;
    const DCSPublicKey supportPublic(&support);
    Model model;
    const std::function<Hux::ZORRetVal()> setters[] = {
        [&] { return model.setPublicKey(supportPublic.toString()); },
        [&] { return model.setPublicKey(&supportPublic); },
        [&] { return model.setPrivateKey(support.toString("support1"), "support1"); },
        [&] { return model.setPrivateKey(&support); },
    };
    for (const auto& set : setters) {
        const Hux::ZORRetVal result = set();
        EXPECT_EQ(result.getCode(), 0);
        EXPECT_EQ(result.getMessage(), "True.");
        EXPECT_TRUE(result.getDetail().empty());
    }
}

TEST(DCSRequestCertificatesModelTest, EncryptedRequestHasKeyBlockAndBodyAndDecryptsToTheFields) {
    const DCSPrivateKey support;
    const DCSPublicKey supportPublic(&support);
    Model model;
    fill(model);
    model.setPublicKey(supportPublic.toString());
    std::string xml;
    model.toXml(&xml);

    ASSERT_EQ(model.encrypt().getCode(), 0);
    const std::string message = model.getEncryptedMessage();
    // 512 hex digits hold the RSA key block. The body is the XML plus "EOF" (3 bytes), padded to
    // 16-byte blocks, at 2 hex digits per byte. For example, 1000 bytes of XML give 1003, which
    // rounds up to 63 blocks, or 1008 bytes. That makes 2016 + 512 = 2528 digits.
    EXPECT_EQ(message.size(), 512 + 32 * ((xml.size() + 3 + 15) / 16));
    // The whole message uses only lower-case hex digits.
    EXPECT_EQ(message.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The message key is random, and OAEP padding differs on every call anyway.
    ASSERT_EQ(model.encrypt().getCode(), 0);
    // Only the body after the 512-digit key block is compared. A new random message key changes it
    // on every encrypt().
    EXPECT_NE(model.getEncryptedMessage().substr(512), message.substr(512));

    Model received;
    received.setEncryptedMessage(message);
    // decrypt() refuses with its own prefix until a private key is set.
    EXPECT_EQ(received.decrypt().getMessage(),
              "Certificate request message cannot be decrypted. Set private key first.");
    received.setPrivateKey(&support);
    ASSERT_EQ(received.decrypt().getCode(), 0) << received.decrypt().getMessage();
    expectSameFields(received, model);

    // A key of another owner cannot read it.
    const DCSPrivateKey other;
    Model stranger;
    stranger.setEncryptedMessage(message);
    stranger.setPrivateKey(&other);
    // With the wrong private key, decrypt() fails with code -1 and fills no field.
    const Hux::ZORRetVal refused = stranger.decrypt();
    EXPECT_EQ(refused.getCode(), -1);
    EXPECT_FALSE(refused.getMessage().empty());
    EXPECT_TRUE(stranger.getLicenseeName().empty());
}

TEST(DCSRequestCertificatesModelTest, DecryptRefusesShortOrNonHexText) {
    const DCSPrivateKey support;
    // The refused texts: empty, too short for the 512-digit key block, exactly the key block with
    // no body, a non-hex "g" in the key block, and a trailing "x" after the body.
    const std::string valid(600, 'a');
    for (const std::string& text : {std::string(), std::string(510, 'a'), std::string(512, 'a'),
                                    std::string(511, 'a') + "g" + std::string(64, 'a'), valid + "x"}) {
        Model model;
        model.setPrivateKey(&support);
        model.setEncryptedMessage(text);
        const Hux::ZORRetVal result = model.decrypt();
        EXPECT_EQ(result.getCode(), -1) << text.size();
        EXPECT_NE(result.getMessage().find("too short or not hexadecimal"), std::string::npos);
    }
}

// openssl itself opens the request: the key block with RSA-OAEP (SHA-1), the body with AES-256-ECB.
// The support key is 4096 bits and comes from openssl too.
TEST(DCSRequestCertificatesModelTest, OpensslDecryptsARequestMadeForA4096BitKey) {
    // The comparison needs the openssl command-line tool, so the test is skipped where it is
    // missing.
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl command line tool not installed";
    TestSupport::TempDir dir;
    const std::string keyFile = dir.file("support.pem");
    ASSERT_EQ(
        TestSupport::runCommand("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt",
                                            "rsa_keygen_bits:4096", "-out", QString::fromStdString(keyFile)})
            .exitCode,
        0);
    // -RSAPublicKey_out prints the public key as PKCS#1 PEM text, and setPublicKey accepts that
    // form.
    const TestSupport::CommandResult publicPem = TestSupport::runCommand(
        "openssl", {"rsa", "-in", QString::fromStdString(keyFile), "-RSAPublicKey_out"});
    ASSERT_EQ(publicPem.exitCode, 0);

    Model model;
    fill(model);
    model.setPublicKey(publicPem.out);
    ASSERT_EQ(model.encrypt().getCode(), 0);
    const std::string message = model.getEncryptedMessage();
    // A 4096-bit key gives a 512-byte RSA block, which is 1024 hex digits.
    const std::size_t keyDigits = 2 * 512;
    const QByteArray keyBlock = QByteArray::fromHex(QByteArray::fromStdString(message.substr(0, keyDigits)));
    ASSERT_EQ(keyBlock.size(), 512);
    const std::string keyBlockFile = dir.file("key.bin");
    const std::string bodyFile = dir.file("body.bin");
    TestSupport::writeFile(keyBlockFile, keyBlock.toStdString());
    TestSupport::writeFile(
        bodyFile, QByteArray::fromHex(QByteArray::fromStdString(message.substr(keyDigits))).toStdString());

    const TestSupport::CommandResult messageKey =
        TestSupport::runCommand("openssl", {"pkeyutl", "-decrypt", "-inkey", QString::fromStdString(keyFile),
                                            "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                                            "rsa_oaep_md:sha1", "-in", QString::fromStdString(keyBlockFile)});
    ASSERT_EQ(messageKey.exitCode, 0) << messageKey.err;
    // The decrypted message key is itself 64 hex characters. openssl takes it directly as the
    // 32-byte AES-256 key for -K.
    ASSERT_EQ(messageKey.out.size(), 64u);
    // -nopad is needed because the body is padded with spaces rather than PKCS#7 padding. openssl
    // would reject or strip bytes otherwise.
    const TestSupport::CommandResult body = TestSupport::runCommand(
        "openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromStdString(messageKey.out),
                    "-in", QString::fromStdString(bodyFile)});
    ASSERT_EQ(body.exitCode, 0) << body.err;

    std::string xml;
    model.toXml(&xml);
    std::string framed = xml + "EOF";
    // The space padding brings the length to a multiple of 16. For example, 1003 bytes gives 1003
    // % 16 = 11, so 5 spaces are added. A length that is already a multiple gets (16 - 0) % 16 = 0
    // spaces.
    framed.append((16 - framed.size() % 16) % 16, ' ');
    EXPECT_EQ(body.out, framed);

    // And the support side of the model reads it with the same key.
    Model received;
    // The key written by genpkey has no passphrase, so it is read with an empty one.
    received.setPrivateKey(TestSupport::readFile(keyFile), "");
    received.setEncryptedMessage(message);
    ASSERT_EQ(received.decrypt().getCode(), 0);
    expectSameFields(received, model);
}

// The link is mailto: with the e-mail, then a subject naming the usage in lower case with the app
// name and version, then a body whose line breaks are %0D%0A.
TEST(DCSRequestCertificatesModelTest, MailLinkNamesTheRequestAndEscapesUserText) {
    Model model;
    fill(model);
    model.setCertificateUsage(DCSCertUsageSigner);
    model.setApplicationInfo("App", "2.0", 1, 1);
    model.setLicenseeName("Fritz&cc=spy@evil.example");
    model.setEncryptedMessage("00ff");
    const std::string link = model.getEmailLink();

    EXPECT_EQ(link.rfind("mailto:kdm-support@wendelmark.example?subject=Customer request for signer "
                         "certificates for App 2.0&body=Dear Wendelmark team,%0D%0A%0D%0AI would like to "
                         "request my unique signer certificates.%0D%0A",
                         0),
              0u)
        << link;
    // User text is percent-encoded. An "&cc=" inside the licensee name therefore stays part of the
    // body and cannot add a query item of its own.
    EXPECT_NE(link.find("Fritz%26cc%3Dspy%40evil.example"), std::string::npos) << link;

    // The link keeps literal spaces in its subject and body, which TolerantMode accepts when
    // parsing.
    const QUrlQuery query(QUrl(QString::fromStdString(link), QUrl::TolerantMode));
    EXPECT_FALSE(query.hasQueryItem("cc"));
    const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
    // The decoded body ends with the licensee name as the signature and puts the encrypted message
    // after the "information:" line.
    EXPECT_TRUE(body.endsWith("\r\n\r\nBest regards,\r\nFritz&cc=spy@evil.example")) << body.toStdString();
    EXPECT_TRUE(body.contains("information:\r\n\r\n00ff\r\n"));
}

TEST(DCSRequestCertificatesModelTest, SendHandsTheLinkToTheDesktop) {
    // The capture object collects the URLs that sendRequestByEmail hands over, and this test reads
    // them back from it.
    UrlCapture capture;
    Model model;
    fill(model);
    const DCSPrivateKey support;
    const DCSPublicKey supportPublic(&support);
    model.setPublicKey(&supportPublic);
    ASSERT_EQ(model.encrypt().getCode(), 0);

    const Hux::ZORRetVal sent = model.sendRequestByEmail();
    EXPECT_EQ(sent.getCode(), 0);
    EXPECT_EQ(sent.getMessage(), "True.");
    ASSERT_EQ(capture.urls.size(), 1);
    const QUrl& url = capture.urls.front();
    EXPECT_EQ(url.path().toStdString(), "kdm-support@wendelmark.example");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              "Customer request for server certificates for Kelvora 1.4.7");
    const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith("Dear Wendelmark team,\r\n\r\nI would like to request my unique server "
                                "certificates.\r\n"));

    // Support reads the request out of the mail as it arrives.
    const QString marker = QStringLiteral("information:\r\n\r\n");
    // The encrypted text sits between the "information:" marker and the blank line before the
    // closing greeting, exactly as the mail link lays it out.
    const qsizetype start = body.indexOf(marker) + marker.size();
    const qsizetype end = body.indexOf(QStringLiteral("\r\n\r\nBest regards,"), start);
    ASSERT_GT(end, start);
    Model received;
    received.setEncryptedMessage(body.mid(start, end - start).toStdString());
    received.setPrivateKey(&support);
    ASSERT_EQ(received.decrypt().getCode(), 0);
    expectSameFields(received, model);

    // sendRequestByEmail checks the e-mail before running validate(). A refused send hands over no
    // URL, so the capture still holds one.
    Model noMail;
    EXPECT_EQ(noMail.sendRequestByEmail().getMessage(), s_refusalPrefix + "Set email first.");
    noMail.setEmail("a@b.example");
    EXPECT_EQ(noMail.sendRequestByEmail().getMessage(), s_refusalPrefix + "Set URL first.");
    EXPECT_EQ(capture.urls.size(), 1);
}

} // namespace
