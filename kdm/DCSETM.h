#pragma once

#include "foundation/ZORTime.h"
#include "kdm/DCSItem.h"

#include <string>

namespace ZAzuvUdi {

// The envelope every security message shares: issue date, message type and whether an
// "EncryptedData" element was met when the message was read.
class DCSETM : public DCSItem {
public:
    // The recipient as a message names it in X509IssuerSerial and X509SubjectName.
    struct Recipient {
        std::string x509IssuerName;
        std::string x509SubjectName;
        std::string x509SerialNumber;
    };

    DCSETM();
    DCSETM(const DCSETM&) = default;
    DCSETM& operator=(const DCSETM&) = default;
    virtual ~DCSETM() = default;

    const std::string& getMessageType() const { return m_messageType; }
    bool getExistEncryptedData() const { return m_existEncryptedData; }
    Hux::ZORMoment getIssueDate() const { return m_issueDate; }

    // Writes an empty message skeleton with one encrypted-key block; throws when the file cannot be written.
    void generate(const std::string& fileName) const;

protected:
    void setMessageType(const std::string& messageType) { m_messageType = messageType; }
    void setExistEncryptedData(bool exists) { m_existEncryptedData = exists; }

private:
    Hux::ZORMoment m_issueDate = 0;
    std::string m_messageType;
    bool m_existEncryptedData = false;
};

} // namespace ZAzuvUdi
