/*
 * Runs checks on a written KDM file that do not go through the program's own reader. Each check
 * parses the file with plain libxml2 and reads fields through XPath, with prefixes bound to the
 * SMPTE or the Interop namespaces. The final judgement comes from an outside program run through
 * runCommand: xmllint, xmlsec1 or openssl. signatureVerifies also writes two altered copies of the
 * file and expects both to fail, while cipherBlocksMatch decrypts each CipherValue in a temporary
 * folder and compares the block's fields at fixed offsets. Every check returns an AssertionResult
 * whose message names the first mismatch; writePlainKey alone asserts directly.
 */
#include "tests/support/KdmChecks.h"

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace TestSupport {

namespace {

const char* const s_nsEtm = "http://www.smpte-ra.org/schemas/430-3/2006/ETM";
const char* const s_nsKdm = "http://www.smpte-ra.org/schemas/430-1/2006/KDM";
const char* const s_nsInterOp = "http://www.digicine.com/PROTO-ASDCP-KDM-20040311#";
const char* const s_nsDsig = "http://www.w3.org/2000/09/xmldsig#";
const char* const s_nsXmlEnc = "http://www.w3.org/2001/04/xmlenc#";

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XPathCtxFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Binds the fixed limit of 60000 and the caller's environment, so each outside tool gets the same
// runCommand call apart from its arguments.
CommandResult run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    return runCommand(program, arguments, {}, 60000, &env);
}

// A plain parse with libxml2, no DTD and no network: the same view a server has of the file. Read
// from memory: libxml2's file callbacks do not survive a shut-down of xmlsec.
Doc parse(const std::string& file) {
    // Returns a null Doc when the text is not well-formed XML, and every caller turns that into a
    // "not well-formed" failure before it builds an XPath.
    const std::string text = readFile(file);
    return Doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), file.c_str(), nullptr, XML_PARSE_NONET));
}

// Lets one set of expressions serve both flavours: with interOp set, the etm and kdm prefixes both
// map to the single Interop namespace, so "etm:" and "kdm:" steps match the same elements.
class XPath {
public:
    explicit XPath(xmlDoc* doc, bool interOp) : m_ctx(xmlXPathNewContext(doc)) {
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "etm", BAD_CAST(interOp ? s_nsInterOp : s_nsEtm));
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "kdm", BAD_CAST(interOp ? s_nsInterOp : s_nsKdm));
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "ds", BAD_CAST s_nsDsig);
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "enc", BAD_CAST s_nsXmlEnc);
    }
    // The returned node pointers point into the parsed document, not into the freed XPath result,
    // so they stay usable only while the Doc passed to the constructor is alive.
    std::vector<xmlNode*> nodes(const std::string& expression) const {
        std::vector<xmlNode*> found;
        std::unique_ptr<xmlXPathObject, XPathObjFree> result(
            xmlXPathEvalExpression(BAD_CAST expression.c_str(), m_ctx.get()));
        if (result && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                found.push_back(result->nodesetval->nodeTab[i]);
        }
        return found;
    }
    // Gives the text content of each matched node in document order; an attribute step such as
    // "@URI" yields the attribute's value, and a node without content gives an empty string.
    std::vector<std::string> texts(const std::string& expression) const {
        std::vector<std::string> values;
        for (xmlNode* node : nodes(expression)) {
            xmlChar* content = xmlNodeGetContent(node);
            values.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
            xmlFree(content);
        }
        return values;
    }

private:
    std::unique_ptr<xmlXPathContext, XPathCtxFree> m_ctx;
};

// Uses rfind with a start position of 0 as a starts-with test: "urn:uuid:1234" becomes "1234", and
// text without the prefix comes back unchanged.
std::string stripUrn(const std::string& text) {
    const std::string prefix = "urn:uuid:";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// Drops the dashes and decodes the hex pairs, so a dashed 36-character UUID becomes the 16 raw
// bytes that the cipher blocks hold.
QByteArray uuidBytes(const std::string& uuid) {
    QByteArray hex = QByteArray::fromStdString(uuid);
    hex.replace("-", "");
    return QByteArray::fromHex(hex);
}

// SHA-1 of the signed part of the certificate, computed with OpenSSL directly.
QByteArray thumbprintOf(const std::string& certificateFile) {
    // On any failure (a file that cannot be opened, no PEM certificate, an encoding error) the
    // result is empty, and the caller turns that into a failure because it needs exactly 20 bytes.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(certificateFile.c_str(), "r"), BIO_free);
    if (!bio)
        return {};
    std::unique_ptr<X509, decltype(&X509_free)> x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    if (!x509)
        return {};
    unsigned char* der = nullptr;
    // Re-encodes the to-be-signed part of the certificate to DER; OpenSSL allocates der, which is
    // why it is released with OPENSSL_free after digesting.
    const int length = i2d_re_X509_tbs(x509.get(), &der);
    if (length <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha1(), nullptr);
    OPENSSL_free(der);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(digestLength));
}

bool writeBytes(const std::string& path, const QByteArray& data) {
    QFile file(QString::fromStdString(path));
    // True only when the file opens and every byte is written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Replaces the first occurrence of `from` after `anchor` in the text; false when not found.
bool tamper(std::string& text, const std::string& anchor, const std::string& from, const std::string& to) {
    // The anchor only sets where the search starts; the replaced text may lie past the anchored
    // element's end, since the search for from is not bounded.
    const std::size_t at = text.find(anchor);
    if (at == std::string::npos)
        return false;
    const std::size_t position = text.find(from, at + anchor.size());
    if (position == std::string::npos)
        return false;
    text.replace(position, from.size(), to);
    return true;
}

} // namespace

// An empty result means the schema check can run, so a test can skip with the returned reason
// instead of failing.
std::string KdmChecks::schemaCheckUnavailable() {
    if (!haveProgram("xmllint"))
        return "xmllint is not installed";
    if (sharedPath("schemas/catalog.xml").empty())
        return "shared schemas absent";
    return {};
}

::testing::AssertionResult KdmChecks::validatesAgainstSchema(const std::string& kdmFile) {
    const std::string unavailable = schemaCheckUnavailable();
    if (!unavailable.empty())
        return ::testing::AssertionFailure() << "cannot validate: " << unavailable;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The catalog lets xmllint resolve the schemas that the KDM schema imports from the shared
    // folder, since --nonet forbids fetching them over the network.
    env.insert("XML_CATALOG_FILES", QString::fromStdString(sharedPath("schemas/catalog.xml")));
    const CommandResult result =
        run("xmllint",
            {"--nonet", "--noout", "--schema",
             QString::fromStdString(sharedPath("schemas/SMPTE-430-1-2006-Amd-1-2009-KDM.xsd")),
             QString::fromStdString(kdmFile)},
            env);
    // Only a nonzero exit counts as refusal, and xmllint's stderr is put into the failure message
    // to show which element broke the schema.
    if (result.exitCode != 0)
        return ::testing::AssertionFailure() << "xmllint refuses " << kdmFile << ":\n" << result.err;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult KdmChecks::signatureVerifies(const std::string& kdmFile,
                                                        const std::string& rootCertificateFile) {
    if (!haveProgram("xmlsec1"))
        return ::testing::AssertionFailure() << "xmlsec1 is not installed";
    const std::string text = readFile(kdmFile);
    Doc doc = parse(kdmFile);
    if (!doc)
        return ::testing::AssertionFailure() << "not well-formed: " << kdmFile;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    const std::string ns =
        root && root->ns && root->ns->href ? reinterpret_cast<const char*>(root->ns->href) : "";
    // The root's namespace decides the flavour, so the same function checks SMPTE and Interop
    // files without being told which one it has.
    const bool interOp = ns == s_nsInterOp;
    const XPath xpath(doc.get(), interOp);

    // The signature's shape: two references by Id to the two parts, and nothing else signed.
    const std::vector<std::string> uris =
        xpath.texts("/etm:DCinemaSecurityMessage/ds:Signature/ds:SignedInfo/"
                    "ds:Reference/@URI");
    // The comparison is of whole vectors, so an extra reference, a missing one, or the two
    // references in the other order all fail.
    const std::vector<std::string> expectedUris = {"#ID_AuthenticatedPublic", "#ID_AuthenticatedPrivate"};
    if (uris != expectedUris)
        return ::testing::AssertionFailure()
               << "the signature must reference exactly the public and private part";
    if (xpath.texts("/etm:DCinemaSecurityMessage/etm:AuthenticatedPublic/@Id") !=
            std::vector<std::string>{"ID_AuthenticatedPublic"} ||
        xpath.texts("/etm:DCinemaSecurityMessage/etm:AuthenticatedPrivate/@Id") !=
            std::vector<std::string>{"ID_AuthenticatedPrivate"})
        return ::testing::AssertionFailure() << "the Id attributes of the two parts are wrong";

    // Ids are declared by element, as servers do without a DTD.
    const QString nsText = QString::fromStdString(ns);
    // Restricts references to the same document and declares Id as an ID attribute on the two part
    // elements in the root's namespace. The root certificate file is the only trust anchor, so a
    // chain that does not end there fails.
    const QStringList base = {"--verify",
                              "--enabled-reference-uris",
                              "same-doc",
                              "--id-attr:Id",
                              nsText + ":AuthenticatedPublic",
                              "--id-attr:Id",
                              nsText + ":AuthenticatedPrivate",
                              "--trusted-pem",
                              QString::fromStdString(rootCertificateFile)};
    const auto verify = [&](const std::string& file) {
        return run("xmlsec1", base + QStringList{QString::fromStdString(file)},
                   QProcessEnvironment::systemEnvironment());
    };
    // The untouched file must verify first; otherwise the two tampered runs below would prove
    // nothing.
    const CommandResult good = verify(kdmFile);
    if (good.exitCode != 0)
        return ::testing::AssertionFailure() << "xmlsec1 does not verify " << kdmFile << ":\n" << good.err;

    // Each part covered: a change inside it must break the signature.
    const std::string tamperedPublic = kdmFile + ".tampered-public.xml";
    // The altered copies sit next to the KDM under fixed suffixes and are removed after both runs
    // but before their results are read, so they are gone even when the check fails.
    const std::string tamperedPrivate = kdmFile + ".tampered-private.xml";
    std::string publicText = text;
    std::string privateText = text;
    // A digit of the issue date and a character of the first cipher value.
    if (!tamper(publicText, "<IssueDate>", "0", "1") && !tamper(publicText, "<IssueDate>", "1", "2"))
        return ::testing::AssertionFailure() << "no IssueDate to change";
    const std::size_t cipherAt = privateText.find("CipherValue>");
    if (cipherAt == std::string::npos)
        return ::testing::AssertionFailure() << "no CipherValue to change";
    char& c = privateText[cipherAt + std::string("CipherValue>").size()];
    // Toggling between 'A' and 'B' always changes the first character of the cipher value: an 'A'
    // becomes 'B', and any other character becomes 'A'.
    c = c == 'A' ? 'B' : 'A';
    writeFile(tamperedPublic, publicText);
    writeFile(tamperedPrivate, privateText);
    const CommandResult publicResult = verify(tamperedPublic);
    const CommandResult privateResult = verify(tamperedPrivate);
    QFile::remove(QString::fromStdString(tamperedPublic));
    QFile::remove(QString::fromStdString(tamperedPrivate));
    // Verification of each altered copy must fail; a zero exit would mean that part lies outside
    // what the signature covers.
    if (publicResult.exitCode == 0)
        return ::testing::AssertionFailure() << "a change in AuthenticatedPublic still verifies";
    if (privateResult.exitCode == 0)
        return ::testing::AssertionFailure() << "a change in AuthenticatedPrivate still verifies";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult KdmChecks::cipherBlocksMatch(const std::string& kdmFile,
                                                        const Expectation& expected) {
    if (!haveProgram("openssl"))
        return ::testing::AssertionFailure() << "openssl is not installed";
    Doc doc = parse(kdmFile);
    if (!doc)
        return ::testing::AssertionFailure() << "not well-formed: " << kdmFile;
    const XPath xpath(doc.get(), expected.interOp);
    // In SMPTE the composition id, period and key list sit one level deeper, under
    // KDMRequiredExtensions; Interop puts them straight under RequiredExtensions.
    const std::string ext = expected.interOp ? "/etm:DCinemaSecurityMessage/etm:AuthenticatedPublic/"
                                               "etm:RequiredExtensions"
                                             : "/etm:DCinemaSecurityMessage/etm:AuthenticatedPublic/"
                                               "etm:RequiredExtensions/kdm:KDMRequiredExtensions";
    const std::vector<std::string> cpl = xpath.texts(ext + "/kdm:CompositionPlaylistId");
    const std::vector<std::string> before = xpath.texts(ext + "/kdm:ContentKeysNotValidBefore");
    const std::vector<std::string> after = xpath.texts(ext + "/kdm:ContentKeysNotValidAfter");
    if (cpl.size() != 1 || before.size() != 1 || after.size() != 1)
        return ::testing::AssertionFailure() << "the public part lacks its composition id or period";
    if (stripUrn(cpl[0]) != expected.cplId)
        return ::testing::AssertionFailure()
               << "CompositionPlaylistId " << cpl[0] << " is not " << expected.cplId;
    // Only the length of each period text is checked here; the decrypted blocks later compare
    // these exact 25 characters.
    if (before[0].size() != 25 || after[0].size() != 25)
        return ::testing::AssertionFailure() << "period texts are not 25 characters";
    const std::vector<std::string> listIds = xpath.texts(
        ext + (expected.interOp ? "/kdm:KeyIdList/kdm:KeyId" : "/kdm:KeyIdList/kdm:TypedKeyId/kdm:KeyId"));
    // Interop key lists have no TypedKeyId, so listTypes comes back empty there, and it is read
    // only on the SMPTE path.
    const std::vector<std::string> listTypes = xpath.texts(ext + "/kdm:KeyIdList/kdm:TypedKeyId/kdm:KeyType");

    const std::vector<std::string> values =
        xpath.texts("/etm:DCinemaSecurityMessage/etm:AuthenticatedPrivate/enc:EncryptedKey/enc:CipherData/"
                    "enc:CipherValue");
    // Cipher value i, key id i and expected key i are paired by position below, so all three lists
    // must have the same length.
    if (values.size() != expected.keys.size() || listIds.size() != expected.keys.size())
        return ::testing::AssertionFailure() << values.size() << " cipher values and " << listIds.size()
                                             << " key ids for " << expected.keys.size() << " keys";

    const QByteArray thumbprint = thumbprintOf(expected.signerCertificateFile);
    if (thumbprint.size() != 20)
        return ::testing::AssertionFailure() << "cannot compute the signer's thumbprint";
    const QByteArray structureId = QByteArray::fromHex(expected.interOp ? "010100009783af89bc5ae7e9123abe52"
                                                                        : "f1dc124460169a0e85bc300642f866ab");
    // The sizes follow from the offsets checked below. SMPTE: 16 structure id + 20 thumbprint + 16
    // composition id + 4 key type + 16 key id + 25 + 25 period + 16 key = 138. Interop lacks the
    // key type, giving 134, with the key id at 52 instead of 56.
    const int blockSize = expected.interOp ? 134 : 138;
    const int keyIdAt = expected.interOp ? 52 : 56;

    TempDir temp;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        std::size_t lineLength = 0;
        for (const char ch : value) {
            // The count restarts at every CR or LF, so a 77th character on any one line fails the
            // check.
            lineLength = (ch == '\n' || ch == '\r') ? 0 : lineLength + 1;
            if (lineLength > 76)
                return ::testing::AssertionFailure()
                       << "cipher value " << i << " has a line over 76 characters";
        }
        const QByteArray encrypted = QByteArray::fromBase64(QByteArray::fromStdString(value));
        // The base64 text must decode to exactly 256 bytes before openssl is asked to decrypt it.
        if (encrypted.size() != 256)
            return ::testing::AssertionFailure()
                   << "cipher value " << i << " holds " << encrypted.size() << " bytes";
        const std::string in = temp.file("block" + std::to_string(i) + ".bin");
        const std::string out = temp.file("plain" + std::to_string(i) + ".bin");
        writeBytes(in, encrypted);
        // Decrypts with OAEP padding using the recipient's unencrypted key; the input and output
        // files live in the TempDir, one pair per block.
        const CommandResult result = runCommand(
            "openssl", {"pkeyutl", "-decrypt", "-inkey", QString::fromStdString(expected.recipientKeyFile),
                        "-pkeyopt", "rsa_padding_mode:oaep", "-in", QString::fromStdString(in), "-out",
                        QString::fromStdString(out)});
        if (result.exitCode != 0)
            return ::testing::AssertionFailure() << "openssl cannot decrypt block " << i << ":\n"
                                                 << result.err;
        const QByteArray block = QByteArray::fromStdString(readFile(out));
        const ExpectedKey& key = expected.keys[i];
        if (block.size() != blockSize)
            return ::testing::AssertionFailure() << "block " << i << " has " << block.size() << " bytes";
        if (block.left(16) != structureId)
            return ::testing::AssertionFailure() << "block " << i << " has the wrong structure id";
        if (block.mid(16, 20) != thumbprint)
            return ::testing::AssertionFailure() << "block " << i << " has the wrong signer thumbprint";
        if (block.mid(36, 16) != uuidBytes(expected.cplId))
            return ::testing::AssertionFailure() << "block " << i << " has the wrong composition id";
        if (!expected.interOp) {
            // The 4-byte type inside the block and the KeyType of the public list at the same
            // position must both equal the expected type.
            if (block.mid(52, 4).toStdString() != key.keyType || listTypes.size() <= i ||
                listTypes[i] != key.keyType)
                return ::testing::AssertionFailure() << "block " << i << " has the wrong key type";
        }
        if (block.mid(keyIdAt, 16) != uuidBytes(key.keyId) || stripUrn(listIds[i]) != key.keyId)
            return ::testing::AssertionFailure() << "block " << i << " has the wrong key id";
        // In SMPTE the start time is at 72 and the end time at 97; the decrypted block must repeat
        // the public part's period texts byte for byte.
        if (block.mid(keyIdAt + 16, 25).toStdString() != before[0] ||
            block.mid(keyIdAt + 41, 25).toStdString() != after[0])
            return ::testing::AssertionFailure() << "block " << i << " has other times than the public part";
        // The content key is the last field: SMPTE 122 to 137, Interop 118 to 133, compared with
        // the expected 32 hex digits decoded to 16 bytes.
        if (block.mid(keyIdAt + 66, 16) != QByteArray::fromHex(QByteArray::fromStdString(key.keyHex)))
            return ::testing::AssertionFailure() << "block " << i << " carries another content key";
    }
    return ::testing::AssertionSuccess();
}

void KdmChecks::writePlainKey(EVP_PKEY* key, const std::string& path) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "w"), BIO_free);
    // Because of the ASSERT macros, a file that cannot be opened or a failed write ends the
    // calling test's current function at once.
    ASSERT_TRUE(bio);
    // No cipher and no pass phrase are given, so the key is written without encryption and openssl
    // pkeyutl can read it without a prompt.
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), 1);
}

} // namespace TestSupport
