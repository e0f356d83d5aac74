// The conformity check of a loaded KDM: every rule is evaluated and each violation is one finding.
#include "kdm/DCSKDM.h"

#include "foundation/ZORString.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSKDMFormat.h"
#include "security/DCSCertificateChain.h"

#include <algorithm>
#include <array>
#include <memory>

namespace ZAzuvUdi {

namespace {

using Hux::ZORString;
namespace Format = DCSKDMFormat;

// The key types a TypedKeyId may name, compared without case.
const std::array<const char*, 5> s_keyTypes = {"MDIK", "MDAK", "MDSK", "FMIK", "FMAK"};
// Only this many leading characters of an issuer name are judged.
const std::size_t s_maxIssuerNameLength = 255;

bool equalNoCase(const std::string& a, const std::string& b) {
    return ZORString::compareNoCase(a, b) == 0;
}

// Readable bytes are letters, digits and most punctuation; blanks and everything beyond ASCII count
// against a title.
bool isMainlyReadable(const std::string& title) {
    // Example: "Ab c" has three readable bytes and one blank, so it passes; an empty title passes
    // too, as 0 is not less than 0.
    int readable = 0;
    int other = 0;
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x21 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A))
            ++readable;
        else
            ++other;
    }
    return readable >= other;
}

// Drops the first and last character; ids too short for that match nothing.
bool shortenId(const std::string& id, std::string* shortened) {
    if (id.size() < 2)
        return false;
    *shortened = id.substr(1, id.size() - 2);
    return true;
}

// Takes the text after the last colon of publicId and compares it, without case, with each block
// id; both sides lose their first and last character before the comparison.
bool playlistIdMatches(const std::string& publicId, const std::vector<std::string>& blockIds) {
    const std::size_t colon = publicId.rfind(':');
    std::string wanted;
    if (!shortenId(colon == std::string::npos ? publicId : publicId.substr(colon + 1), &wanted))
        return false;
    for (const std::string& id : blockIds) {
        std::string candidate;
        if (shortenId(id, &candidate) && equalNoCase(candidate, wanted))
            return true;
    }
    return false;
}

// Digits, '.', '-' and the whole range from 'A' to 'z', which also takes in the few signs between
// upper and lower case.
bool isAttributeNameCharacter(unsigned char c) {
    return c == '.' || c == '-' || (c >= '0' && c <= '9') || (c >= 0x41 && c <= 0x7A);
}

// name=value parts separated by commas, printable ASCII only, no trailing comma.
bool isWellFormedIssuerName(const std::string& fullName) {
    // Precondition: fullName is not empty, since back() is read below.
    const std::string name = fullName.substr(0, s_maxIssuerNameLength);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7F)
            return false;
    }
    // A trailing comma would leave an empty last part.
    if (name.back() == ',')
        return false;
    // The lambda runs once and splits name at each comma, keeping empty parts; each part must then
    // have the form name=value.
    for (const std::string& part : [&name] {
             std::vector<std::string> parts;
             std::size_t start = 0;
             for (std::size_t comma; (comma = name.find(',', start)) != std::string::npos; start = comma + 1)
                 parts.push_back(name.substr(start, comma - start));
             parts.push_back(name.substr(start));
             return parts;
         }()) {
        const std::size_t equals = part.find('=');
        // A part needs an '=' after at least one name character.
        if (equals == std::string::npos || equals == 0)
            return false;
        for (std::size_t i = 0; i < equals; ++i) {
            if (!isAttributeNameCharacter(static_cast<unsigned char>(part[i])))
                return false;
        }
        const std::string value = part.substr(equals + 1);
        // A value that is empty or made only of '=' signs fails: "CN=a,O=b" passes, "CN=" does
        // not.
        if (value.find_first_not_of('=') == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

// Compares the text after the last colon of m_compositionPlaylistId, without case, with the
// composition id from the cipher blocks. An empty playlist id passes; an empty block id fails and
// is quoted as "".
Hux::ZORRetVal DCSKDM::checkCompositionPlaylistId() const {
    if (m_compositionPlaylistId.empty())
        return Hux::ZORRetVal(0, "ok.");
    const std::size_t colon = m_compositionPlaylistId.rfind(':');
    const std::string named =
        colon == std::string::npos ? m_compositionPlaylistId : m_compositionPlaylistId.substr(colon + 1);
    const std::string blocks = m_compositionUUIDList.empty() ? std::string() : m_compositionUUIDList.front();
    if (!blocks.empty() && equalNoCase(named, blocks))
        return Hux::ZORRetVal(0, "ok.");
    return Hux::ZORRetVal(-1, "The value of the <CompositionPlaylistId> element in the KDM (\"" +
                                  ZORString::printableName(m_compositionPlaylistId) +
                                  "\") does not match with the value in the RSA protected <EncryptedKey> "
                                  "structure (\"" +
                                  blocks + "\").");
}

// Runs every rule against the loaded state and collects the messages instead of stopping at the
// first. Returns -1 with all error texts when any rule failed, 1 with the warnings when only the
// title rule failed, and 0 otherwise. When findings is given, each message, warnings included, is
// added there as a -1 entry; lenient is passed on to the chain validation.
Hux::ZORRetVal DCSKDM::checkKDM(std::vector<Hux::ZORRetVal>* findings, bool lenient) const {
    std::string errors;
    std::string warnings;
    const auto error = [&](const std::string& message) {
        errors += message;
        if (findings)
            findings->emplace_back(-1, message);
    };
    // Makes each message end in a line break, so joined messages stay one per line.
    const auto withBreak = [](std::string message) {
        if (!message.ends_with('\n'))
            message += "\n";
        return message;
    };

    // Judged is the document that was loaded (else the file), read once for the chain, the shape and
    // the thumbprints.
    const std::unique_ptr<Hux::Tools::ZORXmlParser> parser = readDocument();

    // A chain that cannot be read, sorted or validated is one finding; every other rule still runs,
    // the thumbprints with whatever certificates the signature carries.
    std::vector<std::unique_ptr<DCSCertificate>> embedded;
    // An unparsable document is one finding; the rules below still run on the members set while
    // the KDM was loaded.
    if (!parser->getDocument()) {
        error("Failed to parse XML file:" + m_fileName + "\n" + withBreak(parser->getError()));
    } else {
        try {
            // The certificates are read twice: one set is kept for the thumbprint rule below, the
            // other is moved into the chain.
            embedded = DCSCertificateChain::certificatesFromXml(parser->getDocument());
            DCSCertificateChain chain;
            for (auto& certificate : DCSCertificateChain::certificatesFromXml(parser->getDocument()))
                chain.addCertificate(std::move(certificate));
            chain.sort();
            const bool noLeafNeeded = false;
            const Hux::ZORRetVal chainValid = chain.isValid(lenient, false, false, false, noLeafNeeded);
            if (chainValid.isError())
                error(chainValid.getMessage());
        } catch (const std::exception& e) {
            error(withBreak(e.what()));
        }
    }

    // The rules below compare members filled by the reader with the fixed names of DCSKDMFormat,
    // without case.
    if (m_hasReferenceList)
        error("The element \"EncryptedKey\" contains the element \"ReferenceList\"!\n");
    if (!equalNoCase(m_canonicalizationMethodAlgorithm, Format::s_c14nWithComments))
        error("The value of the Algorithm attribute of the \"CanonicalizationMethod\" element must be "
              "\"http://www.w3.org/TR/2001/RECxml-c14n-20010315#WithComments\"!\n");
    if (!m_hasPublicReference || !m_hasPrivateReference)
        error(
            "The element \"SignedInfo\" has to contain at least two \"Reference\" elements with the \"URI\" "
            "values \"#ID_AuthenticatedPrivate\" and \"#ID_AuthenticatedPublic\"!\n");
    if (m_referenceCount != 2)
        error(
            "The signature element shall only contain two Reference fields, one for the AuthenticatedPublic "
            "and one for the AuthenticatedPrivate!\n");
    if (!equalNoCase(m_signatureMethodURI, Format::s_rsaSha256))
        error(std::string("The element \"SignatureMethod\" does not contain the value \"") +
              Format::s_rsaSha256 + "\"!\n");
    if (m_hasTransforms)
        error("The element \"Reference\" contains the attribute \"Transforms\"!\n");
    for (const std::string& algorithm : m_digestMethodAlgorithms) {
        if (!equalNoCase(algorithm, Format::s_sha256))
            error(std::string("All elements \"DigestMethod\" must contain the value \"") + Format::s_sha256 +
                  "\" in the attribute \"Algorithm\"!\n");
    }
    if (!equalNoCase(getMessageType(), Format::s_messageTypeSmpte))
        error(std::string("The node \"MessageType\" must contain the value \"") + Format::s_messageTypeSmpte +
              "\"!\n");
    if (m_kdmRequiredExtensionsCount != 1)
        error("The RequiredExtentions element of the KDM shall contain exactly one KDMRequiredExtensions "
              "element!\n");
    if (m_compositionPlaylistId.empty())
        error("No CompositionPlaylistId found!\n");
    {
        // Only what the signature covers may be judged; a wrapped document is a finding of its own.
        const Hux::ZORRetVal shape = checkSignedShape(parser->getRootNode());
        // The shape result counts only when a root element exists; a missing root is already
        // reported through the parse finding.
        if (parser->getRootNode() && shape.isError())
            error("The KDM is not read only from what its signature covers: " + shape.getMessage() + "\n");
    }
    if (verifySignature(true).isError())
        error("The validation of the signature (element \"ds:SignatureValue\") with a present certificate "
              "failed!\n");
    // Each key type is judged on its own, so two unknown types give two findings.
    for (const std::string& keyType : m_keyTypes) {
        if (std::none_of(s_keyTypes.begin(), s_keyTypes.end(),
                         [&keyType](const char* known) { return equalNoCase(keyType, known); }))
            error("The element <TypedKeyId> must contain one of the following values: MDIK, MDAK, MDSK, FMIK "
                  "or "
                  "FMAK!\n");
    }
    if (getExistEncryptedData())
        error("The element <EncryptedData> must not present!\n");

    // The first non-empty KeyInfo becomes the reference; each later non-empty one that differs
    // adds a finding, so "A", "", "A", "B" give exactly one.
    std::string referenceKeyInfo;
    for (const std::string& keyInfo : m_keyInfos) {
        if (keyInfo.empty() || keyInfo == referenceKeyInfo)
            continue;
        if (referenceKeyInfo.empty())
            referenceKeyInfo = keyInfo;
        else
            error("The values in the elements <KeyInfo> are different! \n");
    }

    // The only warning: on its own it yields result 1, not -1.
    if (!isMainlyReadable(m_contentTitleTextKDM)) {
        const std::string message = "The element <ContentTitleText> must be in a human-readable language! \n";
        warnings += message;
        if (findings)
            findings->emplace_back(-1, message);
    }

    // An absent scope passes.
    if (!m_scope.empty() && !equalNoCase(m_scope, Format::s_messageTypeSmpte))
        error(std::string(
                  "The optional scope attribute of the element <TypedKeyId> is present and the value is "
                  "not \"") +
              Format::s_messageTypeSmpte + "\"! \n");
    for (const std::string& algorithm : m_encryptionMethodAlgorithms) {
        if (!equalNoCase(algorithm, Format::s_oaepAlgorithm))
            error(std::string(
                      "The value of the attribute \"Algorithm\" in the element \"EncryptionMethod\" is not "
                      "\"") +
                  Format::s_oaepAlgorithm + "\"!\n");
    }
    // Unlike checkCompositionPlaylistId, both ids lose their first and last character here, and an
    // empty playlist id fails.
    if (!playlistIdMatches(m_compositionPlaylistId, m_compositionUUIDList))
        error("The value of the <CompositionPlaylistId> element in the KDM does not match with the value in "
              "the "
              "RSA protected <EncryptedKey> structure! \n");
    // Compared as texts, so the same moment written in another form counts as a mismatch.
    if (!equalNoCase(m_valNotValidBefore, m_encNotValidBefore))
        error(
            "The value of the <ContentKeysNotValidBefore> element does not match with the counterpart in the "
            "RSA protected <EncryptedKey>!\n");
    if (!equalNoCase(m_valNotValidAfter, m_encNotValidAfter))
        error(
            "The value of the <ContentKeysNotValidAfter> element does not match with the counterpart in the "
            "RSA protected <EncryptedKey>!\n");

    // used[j] marks each cipher-block key id that some KeyIdList id matched; each block id left
    // unmarked adds its own finding.
    std::vector<bool> used(m_encKeyIDs.size(), false);
    bool typeMismatch = false;
    // Every pair is compared, so a list id that matches several block ids marks all of them and
    // checks the type of each.
    for (std::size_t i = 0; i < m_keyIDs.size(); ++i) {
        bool found = false;
        for (std::size_t j = 0; j < m_encKeyIDs.size(); ++j) {
            if (!equalNoCase(m_keyIDs[i], m_encKeyIDs[j]))
                continue;
            found = true;
            used[j] = true;
            // Types are paired by position with their ids; a missing type compares as empty and so
            // differs from any present one.
            const std::string blockType = j < m_encKeyTypes.size() ? m_encKeyTypes[j] : std::string();
            const std::string listType = i < m_keyTypes.size() ? m_keyTypes[i] : std::string();
            if (!equalNoCase(blockType, listType))
                typeMismatch = true;
        }
        if (!found)
            error("The key-id \"" + ZORString::printableName(m_keyIDs[i]) +
                  "\" could not be found in the RSA protected <Encrypted Key> "
                  "structure!\n");
    }
    for (const bool isUsed : used) {
        if (!isUsed)
            error("Not all Key-IDs from the RSA protected <Encrypted Key> structures are used! \n");
    }
    // Reported once, however many pairs disagree.
    if (typeMismatch)
        error("The value(s) of the key types in the element \"KeyIdList\" do not match with the value(s) of "
              "the "
              "key types in the encrypted part!\n");

    // Once one block has matched, later blocks are not held against the KDM again.
    bool signerMatch = false;
    bool authenticatorMatch = false;
    // Thumbprints of the certificates embedded with the signature; empty when the chain could not
    // be read.
    std::vector<std::string> chainThumbprints;
    for (const auto& certificate : embedded) {
        try {
            chainThumbprints.push_back(certificate->calculateThumbprint());
        } catch (const std::exception&) {
            // A certificate without a thumbprint matches no block.
        }
    }
    // Each block's thumbprint is compared with every chain thumbprint, and the authenticator with
    // the same list; both findings are raised per block as long as no match has been seen.
    for (const std::string& thumbprint : m_signerThumbprints) {
        for (const std::string& own : chainThumbprints) {
            if (own == thumbprint)
                signerMatch = true;
            if (own == m_contentAuthenticator)
                authenticatorMatch = true;
        }
        if (!signerMatch)
            error("The thumbprint of the signer certificate does not match with the thumbprint of the "
                  "certificate "
                  "that signed the KDM!\n");
        if (!m_contentAuthenticator.empty() && !authenticatorMatch)
            error("The element \"ContentAuthenticator\" exists and does not contain one of the certificate "
                  "thumbprints in the chain of signer!\n");
    }

    // An empty issuer name is not judged here.
    if (!m_recipient.x509IssuerName.empty() && !isWellFormedIssuerName(m_recipient.x509IssuerName))
        error("The \"X509Issuer Name\" is not in the correct format!\n");

    if (!errors.empty())
        return Hux::ZORRetVal(-1, errors);
    if (!warnings.empty())
        return Hux::ZORRetVal(1, warnings);
    return Hux::ZORRetVal(0, "");
}

} // namespace ZAzuvUdi
