#pragma once

#include <openssl/x509.h>
#include <string>

namespace ZAzuvUdi {

// One distinguished name: its one-line RFC 2253 text and the four fields the profile names.
class DCSCertificateInfo {
public:
    DCSCertificateInfo() = default;
    explicit DCSCertificateInfo(X509_NAME* name) { load(name, true); }

    void load(X509_NAME* name, bool escape);

    // The whole name as OpenSSL prints it with RFC 2253 flags, never shortened.
    static std::string x509Name2OneLine(X509_NAME* name, bool escape);
    // The UTF-8 text of the first entry with this NID, empty when there is none.
    static std::string retrieveNID(int nid, X509_NAME* name);

    // Equal when both one-line texts, split at ",", hold the same pieces in any order; with
    // removeBackslashes the escapes are dropped before comparing.
    bool equals(const std::string& oneLine, bool removeBackslashes) const;

    const std::string& getOneLine() const { return m_oneLine; }
    const std::string& getCommonName() const { return m_commonName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getOrganizationalUnitName() const { return m_organizationalUnitName; }
    const std::string& getDnQualifier() const { return m_dnQualifier; }

    void setOneLine(const std::string& text) { m_oneLine = text; }
    void setCommonName(const std::string& text) { m_commonName = text; }
    void setOrganizationName(const std::string& text) { m_organizationName = text; }
    void setOrganizationalUnitName(const std::string& text) { m_organizationalUnitName = text; }
    void setDnQualifier(const std::string& text) { m_dnQualifier = text; }

private:
    std::string m_oneLine;
    std::string m_commonName;
    std::string m_organizationName;
    std::string m_organizationalUnitName;
    std::string m_dnQualifier;
};

} // namespace ZAzuvUdi
