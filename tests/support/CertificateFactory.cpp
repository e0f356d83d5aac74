/*
 * Builds test certificates in two ways. makeX509 assembles an X.509 certificate directly through
 * OpenSSL from a CertSpec, so each field can be made conforming or faulty. makeChain creates a
 * root, an intermediate and a leaf through DCSCertificate::sign and reloads them from PEM. Subject
 * keys are cached per size and exponent and the issuer key is made once, so a non-root's issuer
 * name and authority key identifier both come from that single issuer key. The write functions
 * save PEM, DER or bare Base64 files, and OpenSSL failures are raised as std::runtime_error with
 * the OpenSSL error text appended.
 */
#include "tests/support/CertificateFactory.h"

#include <ctime>
#include <fstream>
#include <map>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdexcept>

using namespace ZAzuvUdi;

namespace TestSupport {

namespace {

[[noreturn]] void fail(const std::string& what) {
    // The queued OpenSSL error text is appended so a failing step reports its library cause as
    // well as the step name.
    throw std::runtime_error("CertificateFactory: " + what + ": " + dcsOpenSSLErrorText());
}

DCSEvpPkeyPtr generate(int bits, unsigned long exponent) {
    DCSEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    DCSBignumPtr e(BN_new());
    EVP_PKEY* key = nullptr;
    // The steps short-circuit in order, so the first failure throws and no later call runs on a
    // half-set context.
    if (!ctx || !e || !BN_set_word(e.get(), exponent) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        fail("key generation");
    return DCSEvpPkeyPtr(key);
}

// A throwaway certificate holding only the key lets calculateDnQualifier, which takes an X509, be
// applied to a bare key.
std::string dnQualifierOf(EVP_PKEY* key) {
    DCSX509Ptr probe(X509_new());
    if (!probe || X509_set_pubkey(probe.get(), key) != 1)
        fail("dnQualifier");
    return DCSCertificate::calculateDnQualifier(probe.get());
}

// An empty value leaves the entry out.
void addEntry(X509_NAME* name, int nid, const std::string& value, bool utf8) {
    if (value.empty())
        return;
    // Location -1 appends at the end and set 0 starts a new RDN, so entries keep the order
    // makeName adds them in.
    if (X509_NAME_add_entry_by_NID(name, nid, utf8 ? V_ASN1_UTF8STRING : V_ASN1_PRINTABLESTRING,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) != 1)
        fail("name entry");
}

DCSX509NamePtr makeName(const std::string& dnQualifier, const std::string& commonName,
                        const std::string& unit, const std::string& organization, bool utf8) {
    DCSX509NamePtr name(X509_NAME_new());
    // The dnQualifier is always a PrintableString; utf8 switches only the three text names.
    addEntry(name.get(), NID_dnQualifier, dnQualifier, false);
    addEntry(name.get(), NID_commonName, commonName, utf8);
    addEntry(name.get(), NID_organizationalUnitName, unit, utf8);
    addEntry(name.get(), NID_organizationName, organization, utf8);
    return name;
}

void addExtension(X509* x, X509V3_CTX* context, int nid, const std::string& value) {
    DCSX509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str()));
    if (!extension || X509_add_ext(x, extension.get(), -1) != 1)
        fail("extension " + value);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("CertificateFactory: cannot write " + path);
}

std::string pemOf(const DCSCertificate& certificate) {
    std::vector<unsigned char> pem;
    certificate.save(pem, DCSCertFormat::PEM);
    return std::string(pem.begin(), pem.end());
}

} // namespace

EVP_PKEY* CertificateFactory::subjectKey(int bits, unsigned long exponent) {
    // Entries live for the whole program and the caller never owns the returned pointer; the first
    // request for a pair generates and later ones reuse it.
    static std::map<std::pair<int, unsigned long>, DCSEvpPkeyPtr> keys;
    auto& key = keys[{bits, exponent}];
    if (!key)
        key = generate(bits, exponent);
    return key.get();
}

EVP_PKEY* CertificateFactory::issuerKey() {
    // Generated once, separately from the subjectKey cache, so even at 2048 bits and 65537 the
    // issuer and subject keys differ.
    static DCSEvpPkeyPtr key = generate(2048, 65537);
    return key.get();
}

DCSX509Ptr CertificateFactory::makeX509(const CertSpec& spec) {
    const bool root = spec.role == DCSCertType::Root;
    EVP_PKEY* key = subjectKey(spec.keyBits, spec.exponent);
    // A root signs itself with its own key; every other role is signed by the shared issuer key.
    EVP_PKEY* signingKey = root ? key : issuerKey();

    DCSX509Ptr x(X509_new());
    // X.509 stores the version zero-based, so the default 3 is encoded as 2.
    X509_set_version(x.get(), spec.version - 1);
    BIGNUM* serial = nullptr;
    // BN_dec2bn returns the count of characters parsed, so 0 means the text was not a decimal
    // number; a leading minus is accepted.
    if (BN_dec2bn(&serial, spec.serial.c_str()) == 0)
        fail("serial");
    DCSBignumPtr ownedSerial(serial);
    DCSAsn1IntegerPtr serialValue(BN_to_ASN1_INTEGER(serial, nullptr));
    X509_set_serialNumber(x.get(), serialValue.get());
    X509_set_pubkey(x.get(), key);

    time_t now = std::time(nullptr);
    // Both bounds are offsets in seconds from the same captured now, so the defaults give one day
    // before to 3650 days after.
    X509_time_adj_ex(X509_getm_notBefore(x.get()), 0, spec.notBeforeFromNow, &now);
    X509_time_adj_ex(X509_getm_notAfter(x.get()), 0, spec.notAfterFromNow, &now);

    std::string dnQualifier = dnQualifierOf(key);
    // Forces a value that differs from the computed one: when it matches the issuer's, a fixed
    // value is used; otherwise the first character becomes 'x', or 'y' if it already was 'x', e.g.
    // "Qk9v" turns into "xk9v".
    if (spec.dnQualifier == CertSpec::DnQualifier::Wrong)
        dnQualifier = dnQualifierOf(issuerKey()) == dnQualifier
                          ? "AAAAAAAAAAAAAAAAAAAAAAAAAAA="
                          : (dnQualifier[0] == 'x' ? "y" : "x") + dnQualifier.substr(1);
    if (spec.dnQualifier == CertSpec::DnQualifier::Missing)
        dnQualifier.clear();
    DCSX509NamePtr subject =
        makeName(dnQualifier, spec.commonName, spec.organizationalUnit, spec.organization, spec.utf8Names);
    X509_set_subject_name(x.get(), subject.get());
    if (root) {
        X509_set_issuer_name(x.get(), subject.get());
    } else {
        DCSX509NamePtr issuer =
            makeName(dnQualifierOf(issuerKey()), spec.issuerCommonName, spec.issuerOrganizationalUnit,
                     spec.issuerOrganization, spec.utf8Names);
        X509_set_issuer_name(x.get(), issuer.get());
    }

    X509V3_CTX context;
    // For a root the certificate is its own issuer in the context; non-roots get no issuer
    // certificate, so the authority key identifier is added by hand below.
    X509V3_set_ctx(&context, root ? x.get() : nullptr, x.get(), nullptr, nullptr, 0);
    // value_or keeps an explicitly set empty string, which then skips the extension; unset gives
    // pathlen 3 for root, 2 for intermediate and CA:false for leaf.
    const std::string constraints = spec.basicConstraints.value_or(
        root ? "critical,CA:true,pathlen:3"
             : (spec.role == DCSCertType::Leaf ? "critical,CA:false" : "critical,CA:true,pathlen:2"));
    if (!constraints.empty())
        addExtension(x.get(), &context, NID_basic_constraints, constraints);
    const std::string usage = spec.keyUsage.value_or(
        spec.role == DCSCertType::Leaf ? "digitalSignature,keyEncipherment" : "keyCertSign,cRLSign");
    if (!usage.empty())
        addExtension(x.get(), &context, NID_key_usage, usage);
    addExtension(x.get(), &context, NID_subject_key_identifier,
                 spec.criticalSubjectKeyIdentifier ? "critical,hash" : "hash");
    if (spec.authorityKeyIdentifier) {
        // The issuer's key identifier, computed the way openssl's "hash" does it.
        unsigned char keyId[EVP_MAX_MD_SIZE];
        unsigned int keyIdLength = 0;
        DCSX509Ptr issuerProbe(X509_new());
        X509_set_pubkey(issuerProbe.get(), signingKey);
        X509_pubkey_digest(issuerProbe.get(), EVP_sha1(), keyId, &keyIdLength);
        AUTHORITY_KEYID* authority = AUTHORITY_KEYID_new();
        authority->keyid = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(authority->keyid, keyId, static_cast<int>(keyIdLength));
        // Added directly as a structure because the context has no issuer certificate from which a
        // configuration value could derive it.
        X509_add1_ext_i2d(x.get(), NID_authority_key_identifier, authority, 0, X509V3_ADD_DEFAULT);
        AUTHORITY_KEYID_free(authority);
    }

    // The digest is looked up by name, e.g. "SHA256", and any non-positive result of signing
    // throws.
    if (X509_sign(x.get(), signingKey, EVP_get_digestbyname(spec.digest.c_str())) <= 0)
        fail("signing");
    return x;
}

std::unique_ptr<DCSCertificate> CertificateFactory::makeCertificate(const CertSpec& spec) {
    return std::make_unique<DCSCertificate>(makeX509(spec));
}

std::string CertificateFactory::makePEM(const CertSpec& spec) {
    return pemOf(*makeCertificate(spec));
}

TestChain CertificateFactory::makeChain(const ChainNames& names) {
    TestChain chain;
    chain.rootKey = std::make_unique<DCSPrivateKey>();
    chain.intermediateKey = std::make_unique<DCSPrivateKey>();
    chain.leafKey = std::make_unique<DCSPrivateKey>();

    const auto subject = [&names](const std::string& commonName) {
        DCSCertificateInfo info;
        info.setCommonName(commonName);
        info.setOrganizationName(names.organization);
        info.setOrganizationalUnitName(names.organizationalUnit);
        return info;
    };

    chain.root = std::make_unique<DCSCertificate>();
    chain.root->setSubject(subject(names.rootCommonName));
    // The root is its own issuer and signs with its own key; it comes first because the
    // intermediate's signing needs it.
    chain.root->sign(chain.rootKey.get(), chain.root.get(), chain.rootKey.get(), DCSCertType::Root);

    chain.intermediate = std::make_unique<DCSCertificate>();
    chain.intermediate->setSubject(subject(names.intermediateCommonName));
    chain.intermediate->sign(chain.intermediateKey.get(), chain.root.get(), chain.rootKey.get(),
                             DCSCertType::Intermediate);

    chain.leaf = std::make_unique<DCSCertificate>();
    chain.leaf->setSubject(subject(names.leafCommonName));
    chain.leaf->sign(chain.leafKey.get(), chain.intermediate.get(), chain.intermediateKey.get(),
                     DCSCertType::Leaf);

    // Read back, so every field a loaded certificate answers is filled.
    for (auto* certificate : {&chain.root, &chain.intermediate, &chain.leaf}) {
        // Each certificate is serialised and replaced by one constructed from those bytes, while
        // the keys stay as created.
        const std::string pem = pemOf(**certificate);
        *certificate =
            std::make_unique<DCSCertificate>(reinterpret_cast<const unsigned char*>(pem.data()), pem.size());
    }
    return chain;
}

const TestChain& CertificateFactory::sharedChain() {
    // Built with the default ChainNames on the first call and kept for the life of the binary.
    static const TestChain made = makeChain();
    return made;
}

ChainFiles CertificateFactory::writeChain(const TestChain& chain, const std::string& folder,
                                          const std::string& keyPassword) {
    ChainFiles files{folder + "/root.pem", folder + "/intermediate.pem", folder + "/leaf.pem",
                     folder + "/chain.pem", folder + "/leaf.key.pem"};
    writeText(files.root, pemOf(*chain.root));
    writeText(files.intermediate, pemOf(*chain.intermediate));
    writeText(files.leaf, pemOf(*chain.leaf));
    writeText(files.chain, pemOf(*chain.leaf) + pemOf(*chain.intermediate) + pemOf(*chain.root));
    chain.leafKey->save(files.leafKey, keyPassword);
    return files;
}

void CertificateFactory::writeDer(const DCSCertificate& certificate, const std::string& file) {
    unsigned char* der = nullptr;
    // With a null output pointer i2d_X509 allocates the buffer itself, so it is copied into a
    // string and released with OPENSSL_free before writing.
    const int length = i2d_X509(certificate.getX509(), &der);
    if (length <= 0)
        fail("DER encoding");
    const std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    writeText(file, bytes);
}

void CertificateFactory::writeBase64(const DCSCertificate& certificate, const std::string& file) {
    std::vector<unsigned char> body;
    certificate.save(body, DCSCertFormat::PEMBody);
    writeText(file, std::string(body.begin(), body.end()));
}

} // namespace TestSupport
