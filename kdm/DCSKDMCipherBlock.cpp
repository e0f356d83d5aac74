/*
 * Builds, seals and measures the plain cipher blocks that each carry one content key to one
 * recipient. buildCipherBlock writes the fields in a fixed order and checks each field's length,
 * so a wrong input stops the build instead of shifting the later fields. Its result must come to
 * the size the format gives for SMPTE or InterOp. encryptCipherBlock seals such a block with the
 * recipient's public key and returns the cipher text as Base64 lines. recipientMaterial keeps the
 * material of one recipient certificate, so blocks for the same recipient share one thumbprint and
 * one encryptor.
 */
#include "kdm/DCSKDM.h"

#include "foundation/ZORException.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORTime.h"
#include "kdm/DCSKDMFormat.h"
#include "kdm/DCSKeyCheck.h"
#include "security/DCSCertificate.h"
#include "security/DCSRSA.h"

#include <openssl/evp.h>

#include <array>
#include <climits>
#include <memory>

namespace ZAzuvUdi {

namespace {

using DCSKDMFormat::s_base64LineLength;
using DCSKDMFormat::s_interOpBlockSize;
using DCSKDMFormat::s_interOpStructureId;
using DCSKDMFormat::s_smpteBlockSize;
using DCSKDMFormat::s_smpteStructureId;
using DCSKDMFormat::s_timeLength;
// Length of the key type field, which only SMPTE blocks carry.
constexpr std::size_t s_keyTypeLength = 4;

// Adds bytes to the end of the block being built; the three overloads let raw bytes, byte vectors
// and texts be added alike.
void append(std::vector<unsigned char>& block, const unsigned char* data, std::size_t length) {
    block.insert(block.end(), data, data + length);
}

void append(std::vector<unsigned char>& block, const std::vector<unsigned char>& data) {
    block.insert(block.end(), data.begin(), data.end());
}

void append(std::vector<unsigned char>& block, const std::string& text) {
    block.insert(block.end(), text.begin(), text.end());
}

// Formats a moment as the ISO text a block holds; which names the start or end time in the error
// message.
std::string blockTime(Hux::ZORMoment moment, const char* which) {
    const std::string text = Hux::ZORTime::toIsoTimeString(moment);
    // The block has exactly 25 characters for a time; a text of another length would shift the key.
    if (text.size() != s_timeLength)
        Hux::throwError(
            std::string("The KDM's ") + which + " time \"" + text +
            "\" cannot be written to a cipher block (it must have the form YYYY-MM-DDThh:mm:ss+hh:mm).");
    return text;
}

// Base64 in lines of s_base64LineLength characters, joined by line breaks, none at the end: the form
// xmlsec writes.
std::string base64Lines(const std::vector<unsigned char>& data) {
    // Caps the input so that the encoded length, 4 characters per started group of 3 bytes, still
    // fits in the int that EVP_EncodeBlock takes and returns.
    if (data.size() > static_cast<std::size_t>(INT_MAX / 4 * 3 - 3))
        Hux::throwError("Converting the cipher block to base64 failed.");
    // EVP_EncodeBlock writes four characters for each started group of three bytes plus a closing
    // NUL, hence the extra byte; 256 bytes give 4 * 86 = 344 characters.
    std::string plain(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(plain.data()), data.data(),
                                       static_cast<int>(data.size()));
    if (length < 0)
        Hux::throwError("Converting the cipher block to base64 failed.");
    // Keeps only the characters EVP_EncodeBlock reported, dropping the NUL.
    plain.resize(static_cast<std::size_t>(length));
    constexpr auto lineLength = static_cast<std::size_t>(s_base64LineLength);
    std::string lines;
    // At most one break per full line: 344 characters need 344 / 76 = 4 breaks.
    lines.reserve(plain.size() + plain.size() / lineLength);
    // Cuts the text every 76 characters; 344 characters become four lines of 76 and a last line of
    // 40, with a break before every line but the first.
    for (std::size_t at = 0; at < plain.size(); at += lineLength) {
        if (at > 0)
            lines += '\n';
        lines.append(plain, at, lineLength);
    }
    return lines;
}

} // namespace

// Writes structure id (16 bytes), signer thumbprint (20), composition id (16), key type (4, SMPTE
// only), key id (16), start and end time (25 each) and content key (16): 138 bytes for SMPTE, 134
// for InterOp. periodTexts is written as given only when both texts have 25 characters; otherwise
// the KDM's own begin and end are formatted.
std::vector<unsigned char>
DCSKDM::buildCipherBlock(const Hux::Tools::ZORContentKey& key,
                         const std::vector<unsigned char>& signerThumbprint,
                         const std::pair<std::string, std::string>* periodTexts) const {
    // Read once; the structure id, the key type field and the expected size all follow from it.
    const bool interOp = isInterOpMode();
    std::vector<unsigned char> block;
    // Reserves the larger SMPTE size, so neither form reallocates while fields are added.
    block.reserve(s_smpteBlockSize);

    // Both structure ids have 16 bytes, so the SMPTE array's size serves as the length for either.
    append(block, interOp ? s_interOpStructureId.data() : s_smpteStructureId.data(),
           s_smpteStructureId.size());

    // A thumbprint field takes exactly 20 bytes; any other length would move every later field.
    if (signerThumbprint.size() != 20)
        Hux::throwError("decoded more than expected from KeySignerCertThumb\n");
    append(block, signerThumbprint);

    // Ids and keys are checked strictly: a lenient decode would turn a typing error into a wrong block.
    const std::string cplId = m_compositionUUIDList.empty() ? std::string() : m_compositionUUIDList.front();
    // Only the first composition of the list goes into the block; an empty list gives an empty id,
    // which fails the UUID check.
    if (!DCSKeyCheck::isUuid(cplId))
        Hux::throwError("Composition UUID error: wrong bytearray length while converting hex to bin. " +
                        DCSKeyCheck::checkUuid(cplId, "Composition id").getMessage());
    // The id goes in as its 16 bytes, converted from the hex form just checked.
    append(block, Hux::ZORHex::hexToBytes(cplId));

    // InterOp blocks have no key type field.
    if (!interOp) {
        const std::string& keyType = key.getKeyType();
        if (keyType.size() != s_keyTypeLength)
            Hux::throwError("Key type \"" + keyType + "\" of content key \"" + key.getKeyId() +
                            "\" cannot be written to a SMPTE KDM: a key type has exactly 4 characters "
                            "(MDIK, MDAK, MDSK, FMIK or FMAK).");
        append(block, keyType);
    }

    if (!DCSKeyCheck::isUuid(key.getKeyId()))
        Hux::throwError("Key UUID error: wrong bytearray length while converting hex to bin. " +
                        DCSKeyCheck::checkUuid(key.getKeyId(), "Key id").getMessage());
    append(block, Hux::ZORHex::hexToBytes(key.getKeyId()));

    // A period text of any other length falls back to the KDM's own times rather than writing a
    // text that would shift the key.
    if (periodTexts && periodTexts->first.size() == s_timeLength &&
        periodTexts->second.size() == s_timeLength) {
        append(block, periodTexts->first);
        append(block, periodTexts->second);
    } else {
        // Both times pass through blockTime, which refuses a text that is not 25 characters long.
        append(block, blockTime(getBegin(), "start"));
        append(block, blockTime(getEnd(), "end"));
    }

    // The key's own text is never quoted: content keys stay out of every message.
    const Hux::ZORRetVal keyCheck = DCSKeyCheck::checkContentKeyHex(
        key.getKeyHex(), "The content key with the id \"" + key.getKeyId() + "\"");
    if (keyCheck.isError())
        Hux::throwError(keyCheck.getMessage());
    // The length is checked on its own as well, because the key is copied by getKeyLength bytes
    // into a 16-byte field.
    if (key.getKeyLength() != DCSKeyCheck::s_contentKeyLength)
        Hux::throwError("The content key with the id \"" + key.getKeyId() +
                        "\" does not have exactly 16 bytes.");
    append(block, key.getKey(), key.getKeyLength());

    // Guards the whole layout: the field lengths must add up to 138 or 134.
    if (block.size() != (interOp ? s_interOpBlockSize : s_smpteBlockSize))
        Hux::throwError("Building the cipher block failed: wrong block length.");
    return block;
}

// Returns the cached material when recipient wraps the same X509 object. Otherwise the old
// material, with its thumbprint and encryptor, is dropped and new material holding one more
// reference on the certificate takes its place.
DCSKDM::RecipientMaterial& DCSKDM::recipientMaterial(const DCSCertificate& recipient) {
    X509* x509 = recipient.getX509();
    if (!x509)
        Hux::throwError("Retrieving public key from public certificate failed.");
    // The reference held keeps that certificate alive, so its address names no other one.
    if (m_recipientCache && m_recipientCache->x509.get() == x509)
        return *m_recipientCache;
    // Cleared before the new reference is taken, so if taking it fails no material of another
    // certificate is left.
    m_recipientCache.reset();
    auto material = std::make_unique<RecipientMaterial>();
    // X509_up_ref returns 1 on success; the new material then owns that extra reference.
    if (X509_up_ref(x509) != 1)
        dcsThrowOpenSSLError("Retrieving public key from public certificate failed.");
    material->x509.reset(x509);
    m_recipientCache = std::move(material);
    return *m_recipientCache;
}

// Computes the thumbprint on first request and keeps it with the cached material until another
// recipient replaces that material.
const std::string& DCSKDM::recipientThumbprint(const DCSCertificate& recipient) {
    RecipientMaterial& material = recipientMaterial(recipient);
    if (material.thumbprint.empty())
        material.thumbprint = recipient.calculateThumbprint();
    return material.thumbprint;
}

// Builds the encryptor on first use and reuses it for every later block to the same recipient; an
// empty cipher text counts as a failure.
std::string DCSKDM::encryptCipherBlock(const std::vector<unsigned char>& block,
                                       const DCSCertificate& recipient) {
    RecipientMaterial& material = recipientMaterial(recipient);
    if (!material.encryptor)
        material.encryptor = std::make_unique<DCSOaepEncryptor>(recipient);
    // The cipher text takes the size the recipient's key gives, so no key size can overrun it.
    const std::vector<unsigned char> encrypted = material.encryptor->encrypt(block);
    if (encrypted.empty())
        Hux::throwError(
            "RSA encryption during cipher block creation failed. Process did not encrypt 256 bytes.");
    // The cipher text is returned as Base64 in lines of 76 characters.
    return base64Lines(encrypted);
}

// Counts the characters of each line of text; when report is given it receives "OK" followed by
// one "Line n: m characters." entry per line. A null text is read as empty.
int DCSKDM::getMaximumLineSize(const char* text, Hux::ZORRetVal* report) {
    std::string lines;
    int maximum = -1;
    int lineNumber = 0;
    int count = 0;
    bool endedWithBreak = false;
    // Numbers the lines from 1 in the order they are closed.
    const auto reportLine = [&](int characters) {
        lines +=
            "Line " + std::to_string(++lineNumber) + ": " + std::to_string(characters) + " characters.\n";
    };
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            // CR LF, and LF LF as well, end one line.
            if (p[1] == '\n')
                ++p;
            reportLine(count);
            if (count > maximum)
                maximum = count;
            count = 0;
            endedWithBreak = true;
        } else {
            ++count;
            endedWithBreak = false;
        }
    }
    // A last line without a closing break is still listed; an empty text lists no line.
    if (!endedWithBreak && (count > 0 || lineNumber > 0))
        reportLine(count);
    if (report)
        *report = Hux::ZORRetVal(0, "OK\n" + lines);
    return maximum;
}

} // namespace ZAzuvUdi
