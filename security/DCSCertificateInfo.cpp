/*
 * Reads an OpenSSL X509_NAME into a one-line RFC 2253 text and four field texts, and compares
 * one-line texts as unordered sets of comma-separated pieces. load fills every member through
 * x509Name2OneLine and retrieveNID. Both helpers give an empty string for a null name or a failed
 * OpenSSL step; the one exception is a failed BIO allocation, which throws.
 */
#include "security/DCSCertificateInfo.h"

#include "security/DCSOpenSSLHandles.h"

#include <algorithm>
#include <vector>

namespace ZAzuvUdi {

namespace {

// Splits at every comma, keeping empty pieces, then sorts, so "O=b,CN=a" and "CN=a,O=b" both give
// {"CN=a","O=b"}. An escaped comma inside a value splits too, unless its backslash was removed
// first, and an empty text gives one empty piece. Duplicates are kept, so the piece counts must
// match as well.
std::vector<std::string> sortedPieces(std::string text, bool removeBackslashes) {
    if (removeBackslashes)
        text.erase(std::remove(text.begin(), text.end(), '\\'), text.end());
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

} // namespace

void DCSCertificateInfo::load(X509_NAME* name, bool escape) {
    m_oneLine = x509Name2OneLine(name, escape);
    m_commonName = retrieveNID(NID_commonName, name);
    m_organizationName = retrieveNID(NID_organizationName, name);
    m_organizationalUnitName = retrieveNID(NID_organizationalUnitName, name);
    m_dnQualifier = retrieveNID(NID_dnQualifier, name);
}

std::string DCSCertificateInfo::x509Name2OneLine(X509_NAME* name, bool escape) {
    if (!name)
        return {};
    DCSBioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        dcsThrowOpenSSLError("Allocating BIO failed.");
    // Without escape, the flags drop only the backslash escaping of special characters in values.
    const unsigned long flags = escape ? XN_FLAG_RFC2253 : (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_2253);
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0)
        return {};
    char* data = nullptr;
    // data points into the BIO's own buffer, so the string copies it before returning.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string DCSCertificateInfo::retrieveNID(int nid, X509_NAME* name) {
    if (!name)
        return {};
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the buffer; it is copied into text and then released with
    // OPENSSL_free.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

bool DCSCertificateInfo::equals(const std::string& oneLine, bool removeBackslashes) const {
    return sortedPieces(m_oneLine, removeBackslashes) == sortedPieces(oneLine, removeBackslashes);
}

} // namespace ZAzuvUdi
