/*
 * Wraps an OpenSSL X509 certificate and copies its dates, serial number, names, algorithm names,
 * RSA key size and exponent, and extension names into plain fields, so later queries read those
 * values. Every load path, whether from a file, a byte buffer or an owned X509, ends in setX509,
 * which fills the fields and then classifies the certificate as root, intermediate or leaf. The
 * classification uses the dnQualifiers and the basic constraints. Loading tries PEM, trusted PEM,
 * DER and a bare Base64 body in that order. Saving writes PEM to a stream, a buffer or a file, and
 * the buffer form can strip the tags to leave the Base64 body; toBase64 and addTags convert
 * between the two forms.
 */
#include "security/DCSCertificate.h"

#include "foundation/ZORString.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSSecureFile.h"

#include <array>
#include <climits>
#include <cstring>
#include <ctime>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <strings.h>
#include <xmlsec/openssl/app.h>

namespace ZAzuvUdi {

namespace {

const std::string s_beginTag = "-----BEGIN CERTIFICATE-----";
const std::string s_endTag = "-----END CERTIFICATE-----";
const std::string s_beginTrustedTag = "-----BEGIN TRUSTED CERTIFICATE-----";
const std::string s_endTrustedTag = "-----END TRUSTED CERTIFICATE-----";

// Returning -1 supplies no pass phrase, so a read that would need one fails instead of asking for
// input.
int noPassPhraseCallback(char*, int, int, void*) {
    return -1;
}

std::string objectName(const ASN1_OBJECT* object) {
    if (!object)
        return {};
    // With flag 0, OBJ_obj2txt gives the object's name when it has one and its dotted number
    // otherwise; longer text is cut to fit the 256-byte buffer.
    char name[256] = {0};
    OBJ_obj2txt(name, sizeof(name), object, 0);
    return name;
}

std::string base64(const unsigned char* data, std::size_t length) {
    // Base64 needs four characters for each started group of three bytes, plus a terminator. A
    // 20-byte SHA-1 digest gives 4*7+1 = 29 bytes, of which EVP_EncodeBlock writes 28.
    std::vector<unsigned char> text(4 * ((length + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(text.data(), data, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(text.data()), static_cast<std::size_t>(written));
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Throws unless every byte was written, so a parser never sees a truncated copy of the input.
DCSBioPtr memoryBio(const unsigned char* data, std::size_t length) {
    DCSBioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || BIO_write(bio.get(), data, static_cast<int>(length)) != static_cast<int>(length))
        dcsThrowOpenSSLError("Creating BIO failed.");
    return bio;
}

// Callers check that the characters are digits first; this function trusts both, so "07" gives 7.
int twoDigits(const std::string& text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool allDigits(const std::string& text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

DCSCertificate::DCSCertificate() : Hux::Tools::ZORValidityPeriod(3650) {
    init();
}

// A loaded certificate takes every field from what it loads, so the template of a new certificate
// (random serial number, period from now) is not made first; a failed load leaves no object behind.
DCSCertificate::DCSCertificate(const std::string& fileName) : Hux::Tools::ZORValidityPeriod(0, 0) {
    load(fileName);
}

DCSCertificate::DCSCertificate(const unsigned char* data, std::size_t length)
    : Hux::Tools::ZORValidityPeriod(0, 0) {
    load(data, length);
}

DCSCertificate::DCSCertificate(DCSX509Ptr x509) : Hux::Tools::ZORValidityPeriod(0, 0) {
    load(std::move(x509));
}

DCSCertificate::~DCSCertificate() = default;

// The name is kept before reading, so it stays recorded even when reading or parsing then throws.
void DCSCertificate::load(const std::string& fileName) {
    m_originalFileName = fileName;
    const std::vector<unsigned char> data =
        DCSSecureFile::read(fileName, "Opening file " + Hux::ZORString::quotedName(fileName) + " failed.");
    load(data.data(), data.size());
}

void DCSCertificate::load(const unsigned char* data, std::size_t length) {
    // Clearing the queue first means it holds only the errors of this load when a failure is
    // reported.
    ERR_clear_error();
    if (!data || length == 0)
        Hux::throwError("Invalid argument");
    if (length > DCSSecureFile::s_maxInputSize)
        Hux::throwError("Loading certificate failed.\nThe certificate is larger than " +
                        std::to_string(DCSSecureFile::s_maxInputSize) + " bytes.\n");

    // Every reading starts on the whole input, so a "TRUSTED CERTIFICATE" is not missed because the
    // first reading consumed it.
    DCSX509Ptr x509(PEM_read_bio_X509(memoryBio(data, length).get(), nullptr, noPassPhraseCallback, nullptr));
    if (!x509)
        x509.reset(
            PEM_read_bio_X509_AUX(memoryBio(data, length).get(), nullptr, noPassPhraseCallback, nullptr));
    // DER is tried third. d2i_X509 advances its own copy of the pointer, which leaves data intact
    // for the Base64 attempt.
    if (!x509) {
        const unsigned char* p = data;
        x509.reset(d2i_X509(nullptr, &p, static_cast<long>(length)));
    }
    if (!x509) {
        const std::string text(reinterpret_cast<const char*>(data), length);
        // Text that begins with the PEM tag has already failed as PEM, so only text without the
        // tag is retried as a bare body.
        if (!startsWith(text, s_beginTag)) {
            // A bare Base64 body, as KDMs and XML signatures embed certificates.
            const std::string wrapped = addTags(text);
            x509.reset(PEM_read_bio_X509(
                memoryBio(reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()).get(),
                nullptr, noPassPhraseCallback, nullptr));
        }
    }
    if (!x509)
        dcsThrowOpenSSLError("Loading certificate failed.");
    // Drops the errors left by the attempts that failed before one succeeded.
    ERR_clear_error();
    setX509(std::move(x509));
}

void DCSCertificate::load(DCSX509Ptr x509) {
    if (!x509)
        Hux::throwError("Invalid argument");
    setX509(std::move(x509));
}

void DCSCertificate::setX509(DCSX509Ptr x509) {
    m_x509 = std::move(x509);
    X509* x = m_x509.get();

    // The raw ASN.1 time text, such as a UTCTime ending in Z, is converted by asn1TimeToMoment.
    // Unreadable or out-of-range times become the bounds that function clamps to.
    setBegin(asn1TimeToMoment(
        std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(X509_get0_notBefore(x))),
                    static_cast<std::size_t>(ASN1_STRING_length(X509_get0_notBefore(x))))));
    setEnd(asn1TimeToMoment(
        std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(X509_get0_notAfter(x))),
                    static_cast<std::size_t>(ASN1_STRING_length(X509_get0_notAfter(x))))));
    setGrace(0);

    const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
    if (!serial)
        dcsThrowOpenSSLError("Failed to read serial number from certificate.");
    // The serial number is kept as decimal text, so serials much longer than a machine word
    // survive intact.
    DCSBignumPtr serialNumber(ASN1_INTEGER_to_BN(serial, nullptr));
    DCSOpenSSLCharsPtr decimal(serialNumber ? BN_bn2dec(serialNumber.get()) : nullptr);
    if (!decimal)
        dcsThrowOpenSSLError("Failed to parse serial number read from certificate.");
    m_serialNumber = decimal.get();

    m_issuer.load(X509_get_issuer_name(x), true);
    m_subject.load(X509_get_subject_name(x), true);

    // Two algorithm names are kept: the one outside the signed part and the copy inside it, which
    // isInterOp reads.
    const X509_ALGOR* outerAlgorithm = nullptr;
    X509_get0_signature(nullptr, &outerAlgorithm, x);
    const ASN1_OBJECT* object = nullptr;
    if (outerAlgorithm) {
        X509_ALGOR_get0(&object, nullptr, nullptr, outerAlgorithm);
        if (object)
            m_signatureAlgorithm = objectName(object);
    }
    if (const X509_ALGOR* innerAlgorithm = X509_get0_tbs_sigalg(x)) {
        object = nullptr;
        X509_ALGOR_get0(&object, nullptr, nullptr, innerAlgorithm);
        if (object)
            m_signatureAlgorithmInCertificate = objectName(object);
    }
    object = nullptr;
    if (X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(x);
        publicKey &&
        X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&object), nullptr, nullptr, nullptr, publicKey) &&
        object)
        m_publicKeyAlgorithm = objectName(object);

    // Both values are reset first, so a key that is not RSA reports 0 for each. The size is
    // rounded up to a multiple of 32; for example, a 2047-bit modulus reports 2048.
    m_keySize = 0;
    m_exponent = 0;
    if (EVP_PKEY* key = X509_get0_pubkey(x); key && EVP_PKEY_is_a(key, "RSA")) {
        m_keySize = (EVP_PKEY_get_bits(key) + 31) / 32 * 32;
        BIGNUM* exponent = nullptr;
        if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1) {
            DCSBignumPtr owned(exponent);
            const BN_ULONG word = BN_get_word(exponent);
            // An exponent above LONG_MAX is stored as -1, while the common 65537 passes through
            // unchanged.
            m_exponent = word > static_cast<BN_ULONG>(LONG_MAX) ? -1 : static_cast<long>(word);
        }
    }
    // Failed lookups above can leave entries on the error queue; they are dropped here so later
    // error reports start clean.
    ERR_clear_error();

    m_extensions.clear();
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        X509_EXTENSION* extension = X509_get_ext(x, i);
        // The first of two extensions with one name wins, as the check reads them.
        m_extensions.emplace(objectName(X509_EXTENSION_get_object(extension)),
                             X509_EXTENSION_get_critical(extension) ? 255 : -1);
    }

    // X509_get_version counts from zero, so a version 3 certificate stores 3.
    m_version = static_cast<int>(X509_get_version(x)) + 1;
    // Classification runs last because it reads m_issuer and m_subject, which must already be
    // loaded.
    m_type = findOutCertType();
}

bool DCSCertificate::isInterOp() const {
    // The comparison ignores case; any other inner algorithm, including an empty name, counts as
    // interop.
    return strcasecmp(m_signatureAlgorithmInCertificate.c_str(), "sha256WithRSAEncryption") != 0;
}

bool DCSCertificate::wasIssuedBy(const DCSCertificate* issuer) const {
    // Issuance is judged only by matching the issuer's dnQualifier with the given certificate's
    // subject dnQualifier; no signature is checked here.
    return issuer && m_issuer.getDnQualifier() == issuer->getSubject().getDnQualifier();
}

// Tries both directions. It returns 0 when dc2 signed dc1, -2 when only dc1 signed dc2, and -1 for
// neither or for missing input.
Hux::ZORRetVal DCSCertificate::verifySignature(const DCSCertificate* dc1, const DCSCertificate* dc2) {
    const auto signs = [](const DCSCertificate* subject, const DCSCertificate* issuer) {
        EVP_PKEY* key = X509_get0_pubkey(issuer->getX509());
        const bool ok = key && X509_verify(subject->getX509(), key) == 1;
        ERR_clear_error();
        return ok;
    };
    if (!dc1 || !dc2 || !dc1->getX509() || !dc2->getX509())
        return Hux::ZORRetVal(-1, "No valid signature");
    if (signs(dc1, dc2))
        return Hux::ZORRetVal(0, "dc1 is signed by dc2.\n");
    if (signs(dc2, dc1))
        return Hux::ZORRetVal(-2, "dc1 is not signed by dc2, but dc2 is signed by dc1.\n");
    return Hux::ZORRetVal(-1, "No valid signature");
}

bool DCSCertificate::checkPrivateKey(const DCSPrivateKey* key) const {
    if (!key || !key->getKey())
        return false;
    // True only when the private key is the partner of the certificate's public key; the error
    // queue is cleared either way.
    const bool matches = X509_check_private_key(m_x509.get(), key->getKey()) == 1;
    ERR_clear_error();
    return matches;
}

std::optional<DCSBasicConstraintsPtr> DCSCertificate::basicConstraints() const {
    int critical = 0;
    // A missing extension and one that cannot be decoded both give nullopt.
    DCSBasicConstraintsPtr constraints(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(m_x509.get(), NID_basic_constraints, &critical, nullptr)));
    ERR_clear_error();
    if (!constraints)
        return std::nullopt;
    return constraints;
}

Hux::ZORRetVal DCSCertificate::getContentAuthorityValue() const {
    const auto constraints = basicConstraints();
    if (!constraints)
        return Hux::ZORRetVal(1, "Content Authority value not defined.");
    // Returns 0 for CA true, -1 for CA false and 1 when the extension is absent; findOutCertType
    // tests these codes.
    return (*constraints)->ca ? Hux::ZORRetVal(0, "True.") : Hux::ZORRetVal(-1, "False.");
}

int DCSCertificate::getPathLen() const {
    const auto constraints = basicConstraints();
    if (!constraints)
        return -1;
    // A CA without a path length reads 0, the same as an explicit 0, and -1 means there is no
    // extension at all. Values above INT_MAX are clamped.
    if (!(*constraints)->pathlen)
        return 0;
    const long pathLength = ASN1_INTEGER_get((*constraints)->pathlen);
    return pathLength > INT_MAX ? INT_MAX : static_cast<int>(pathLength);
}

std::vector<std::string> DCSCertificate::getKeyUsage() const {
    // The names follow the extension's bit order, starting at bit 0. A certificate with bits 0 and
    // 5 set yields Digital Signature and Certificate Sign.
    static const std::array<const char*, 9> names = {
        "Digital Signature", "Non Repudiation", "Key Encipherment", "Data Encipherment", "Key Agreement",
        "Certificate Sign",  "CRL Sign",        "Encipher Only",    "Decipher Only"};
    DCSAsn1BitStringPtr usage(
        static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(m_x509.get(), NID_key_usage, nullptr, nullptr)));
    ERR_clear_error();
    std::vector<std::string> result;
    if (!usage)
        return result;
    for (std::size_t bit = 0; bit < names.size(); ++bit)
        if (ASN1_BIT_STRING_get_bit(usage.get(), static_cast<int>(bit)))
            result.push_back(names[bit]);
    return result;
}

DCSCertType DCSCertificate::findOutCertType() const {
    // Example: a self-issued certificate with CA true and no path length gives ca 0 and pathLength
    // 0, so it is Root. A certificate with CA false gives ca -1 and pathLength 0, so a different
    // issuer makes it Leaf. With no basic constraints, ca is 1 and the result is NotDetermined.
    const bool sameDnQualifier = m_issuer.getDnQualifier() == m_subject.getDnQualifier();
    const int ca = getContentAuthorityValue().getCode();
    const int pathLength = getPathLen();
    if (sameDnQualifier && ca == 0 && pathLength >= 0)
        return DCSCertType::Root;
    if (!sameDnQualifier && ca == 0 && pathLength >= 0)
        return DCSCertType::Intermediate;
    if (!sameDnQualifier && ca == -1 && pathLength <= 0)
        return DCSCertType::Leaf;
    return DCSCertType::NotDetermined;
}

std::string DCSCertificate::calculateThumbprint() const {
    const char* failed = "Retrieving certificate info string from certificate failed.";
    // OpenSSL keeps the signed part's encoding as it was read, so cutting it out of the whole
    // certificate digests the very bytes that were signed.
    const int length = i2d_X509(m_x509.get(), nullptr);
    if (length <= 0)
        dcsThrowOpenSSLError(failed);
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(m_x509.get(), &out) != length)
        dcsThrowOpenSSLError(failed);

    // The first header read is the outer certificate SEQUENCE, which leaves p at its content; that
    // content begins with the signed part.
    const unsigned char* p = der.data();
    long contentLength = 0;
    int tag = 0;
    int objectClass = 0;
    // ASN1_get_object sets bit 0x80 in its result when a header is malformed.
    if (ASN1_get_object(&p, &contentLength, &tag, &objectClass, length) & 0x80)
        dcsThrowOpenSSLError(failed);
    const unsigned char* tbsStart = p;
    const long remaining = length - static_cast<long>(p - der.data());
    // The second header read belongs to the signed part. Its header size plus its content length
    // span exactly its encoding; for example, a 4-byte header and 500 content bytes give 504
    // digested bytes.
    if (ASN1_get_object(&p, &contentLength, &tag, &objectClass, remaining) & 0x80 || tag != V_ASN1_SEQUENCE)
        dcsThrowOpenSSLError(failed);
    const std::size_t tbsLength =
        static_cast<std::size_t>(p - tbsStart) + static_cast<std::size_t>(contentLength);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(tbsStart, tbsLength, digest, &digestLength, EVP_sha1(), nullptr) != 1)
        dcsThrowOpenSSLError("Allocating memory for certificate thumbprint failed.");
    // The thumbprint is the Base64 form of the 20-byte SHA-1 digest, which is 28 characters long.
    return base64(digest, digestLength);
}

std::string DCSCertificate::calculateDnQualifier(X509* x509) {
    if (!x509)
        return {};
    // The digest covers only the key bits inside the BIT STRING, not the algorithm identifier
    // around them.
    const ASN1_BIT_STRING* publicKey = X509_get0_pubkey_bitstr(x509);
    if (!publicKey)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(ASN1_STRING_get0_data(publicKey), static_cast<std::size_t>(ASN1_STRING_length(publicKey)),
                   digest, &digestLength, EVP_sha1(), nullptr) != 1)
        dcsThrowOpenSSLError("SHA1 digesting of public key failed.");
    return base64(digest, digestLength);
}

std::string DCSCertificate::calculateDnQualifier() {
    const std::string dnQualifier = calculateDnQualifier(m_x509.get());
    // Unlike the static form, this one also writes the result into the subject name.
    m_subject.setDnQualifier(dnQualifier);
    return dnQualifier;
}

long DCSCertificate::save(FILE* stream, DCSCertFormat format) const {
    if (!stream)
        Hux::throwError("Invalid argument");
    // Only full PEM goes to a stream; PEMBody is refused.
    if (format != DCSCertFormat::PEM)
        Hux::throwError("Format not yet supported.");
    // The return value is the number of bytes written, measured by the stream position before and
    // after the write.
    const long before = std::ftell(stream);
    if (PEM_write_X509(stream, m_x509.get()) != 1)
        dcsThrowOpenSSLError("Error while saving PEM certificate file.!");
    std::fflush(stream);
    return std::ftell(stream) - before;
}

long DCSCertificate::save(std::vector<unsigned char>& buffer, DCSCertFormat format) const {
    DCSBioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        dcsThrowOpenSSLError("Allocating BIO failed.");
    if (PEM_write_bio_X509(bio.get(), m_x509.get()) != 1)
        dcsThrowOpenSSLError("Writing X509 Certificate failed");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // A non-positive length from the BIO gives an empty text.
    std::string text(data, static_cast<std::size_t>(length > 0 ? length : 0));

    // For PEMBody, this removes the start tag with a following \n and then \r, and the end tag
    // with one trailing \n and \r before it. The Base64 lines keep their inner line breaks.
    if (format == DCSCertFormat::PEMBody) {
        std::size_t start = 0;
        if (startsWith(text, s_beginTag))
            start = s_beginTag.size();
        else if (startsWith(text, s_beginTrustedTag))
            start = s_beginTrustedTag.size();
        else
            Hux::throwError("Removing enclosure start tag failed.");
        if (start < text.size() && text[start] == '\n')
            ++start;
        if (start < text.size() && text[start] == '\r')
            ++start;
        std::size_t end = text.find(s_endTag, start);
        if (end == std::string::npos)
            end = text.find(s_endTrustedTag, start);
        if (end == std::string::npos)
            Hux::throwError("Removing enclosure close tag failed.");
        text = text.substr(start, end - start);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    buffer.assign(text.begin(), text.end());
    return static_cast<long>(buffer.size());
}

long DCSCertificate::save(const std::string& fileName, DCSCertFormat format) const {
    // makeParentFolder gives the absolute path, which replaceFile then fills with the full PEM
    // text.
    const std::string absolutePath = DCSSecureFile::makeParentFolder(fileName, false);
    if (format != DCSCertFormat::PEM)
        Hux::throwError("Format not yet supported.");
    std::vector<unsigned char> pem;
    save(pem, format);
    DCSSecureFile::replaceFile(absolutePath, std::string(pem.begin(), pem.end()), false,
                               "Opening file " + Hux::ZORString::quotedName(absolutePath) +
                                   " in write+binary mode failed.");
    return static_cast<long>(pem.size());
}

std::string DCSCertificate::toBase64() const {
    std::vector<unsigned char> body;
    // Produces the same kind of body that the Base64 fallback in load accepts, so its output can
    // be loaded back.
    save(body, DCSCertFormat::PEMBody);
    return std::string(body.begin(), body.end());
}

std::string DCSCertificate::addTags(const std::string& text) {
    // Text that already starts with the tag is returned unchanged. Otherwise a line break is added
    // only where one is missing, so "AB\n" becomes the begin tag, \n, "AB\n", and then the end
    // tag.
    if (startsWith(text, s_beginTag))
        return text;
    std::string result = s_beginTag;
    if (text.empty() || text.front() != '\n')
        result += '\n';
    result += text;
    if (text.empty() || text.back() != '\n')
        result += '\n';
    return result + s_endTag;
}

DCSXmlSecKeyPtr DCSCertificate::stringToKey(const std::string& text) {
    DCSLibManager::Scope libraries;
    const std::string pem = addTags(text);
    DCSXmlSecKeyPtr key(xmlSecOpenSSLAppKeyLoadMemory(
        reinterpret_cast<const xmlSecByte*>(pem.data()), static_cast<xmlSecSize>(pem.size()),
        xmlSecKeyDataFormatCertPem, nullptr, reinterpret_cast<void*>(&noPassPhraseCallback), nullptr));
    ERR_clear_error();
    return key;
}

std::optional<long long> DCSCertificate::asn1TimeToSeconds(const std::string& text) {
    // Fewer than 10 characters cannot hold year, month, day, hour and minute. Exactly 15
    // characters is read as GeneralizedTime with a four-digit year; any other length is read as
    // UTCTime, where a two-digit year below 50 adds a century. For example, 49 gives tm_year 149
    // and 50 gives 50.
    if (text.size() < 10)
        return std::nullopt;
    // A trailing Z means UTC and uses timegm; without it, the fields are taken as local time
    // through mktime.
    const bool utc = text.back() == 'Z';
    struct tm time = {};
    std::size_t at = 0;
    if (text.size() == 15) {
        if (!allDigits(text, 12))
            return std::nullopt;
        time.tm_year = twoDigits(text, 0) * 100 + twoDigits(text, 2) - 1900;
        at = 4;
    } else {
        if (!allDigits(text, 10))
            return std::nullopt;
        const int year = twoDigits(text, 0);
        time.tm_year = year < 50 ? year + 100 : year;
        at = 2;
    }
    time.tm_mon = twoDigits(text, at) - 1;
    time.tm_mday = twoDigits(text, at + 2);
    time.tm_hour = twoDigits(text, at + 4);
    time.tm_min = twoDigits(text, at + 6);
    const std::size_t secondsAt = at + 8;
    // Seconds are optional and are read only when two digits follow the minutes.
    if (secondsAt + 1 < text.size() && allDigits(text.substr(secondsAt, 2), 2))
        time.tm_sec = twoDigits(text, secondsAt);
    // Only the month is range-checked here; mktime and timegm normalise the other fields.
    if (time.tm_mon < 0 || time.tm_mon > 11)
        return std::nullopt;
    time.tm_isdst = -1;
    return static_cast<long long>(utc ? timegm(&time) : mktime(&time));
}

Hux::ZORMoment DCSCertificate::asn1TimeToMoment(const std::string& text) {
    const auto seconds = asn1TimeToSeconds(text);
    // Unreadable times and those at or beyond 0xFFFFFFFF seconds become 0xFFFFFFFF, and times
    // before the epoch become 0, so every result fits in 32 unsigned bits.
    if (!seconds || *seconds >= 0xFFFFFFFFLL)
        return 0xFFFFFFFFu;
    if (*seconds < 0)
        return 0;
    return static_cast<Hux::ZORMoment>(*seconds);
}

} // namespace ZAzuvUdi
