/*
 * Sets up a new security message and writes an empty message skeleton with libxml2. The
 * constructor gives each message a fresh random UUID and the moment of construction, which
 * generate later writes as MessageId and IssueDate. generate builds the whole tree in memory and
 * saves it in one call. A failure at any step leaves saved false and ends in the one thrown error.
 */
#include "kdm/DCSETM.h"

#include "foundation/ZORException.h"
#include "foundation/ZORXmlHandles.h"
#include "security/DCSLibManager.h"

#include <libxml/tree.h>

namespace ZAzuvUdi {

namespace {

// libxml2 takes unsigned char strings; this only reinterprets the pointer, the text bytes stay as
// they are.
const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Empty content passes null, so the element gets no text child at all. Non-empty content is added
// as escaped text.
xmlNode* addElement(xmlNode* parent, const char* name, const std::string& content = {}) {
    return xmlNewTextChild(parent, nullptr, X(name), content.empty() ? nullptr : X(content.c_str()));
}

} // namespace

// The id is random per object, so two messages made one after another carry different MessageIds.
DCSETM::DCSETM() : DCSItem(std::string(), std::string()) {
    assignNewRandomUUID();
    m_issueDate = Hux::ZORTime::currentTime();
    setAnnotationText("");
    m_existEncryptedData = false;
}

void DCSETM::generate(const std::string& fileName) const {
    bool saved = false;
    DCSLibManager::Scope libraries;
    {
        // The document handle lives only inside this block, so it goes out of scope before the
        // error below is thrown.
        Hux::Tools::XmlDocPtr doc(xmlNewDoc(X("1.0")));
        // When xmlNewDoc fails, root stays null, nothing is written and saved stays false.
        xmlNode* root =
            doc ? xmlNewDocNode(doc.get(), nullptr, X("DCinemaSecurityMessage"), nullptr) : nullptr;
        if (root) {
            // Once linked as root, the tree below belongs to the document and goes with it.
            xmlDocSetRootElement(doc.get(), root);
            // The namespaces are plain attributes here: the skeleton's elements carry no namespace of their
            // own.
            xmlNewProp(root, X("xmlns:xsi"), X("http://www.w3.org/2001/XMLSchema-instance"));
            xmlNewProp(root, X("xmlns:xsd"), X("http://www.w3.org/2001/XMLSchema"));
            xmlNewProp(root, X("xmlns"), X("http://www.smpte-ra.org/schemas/430-3/2006/ETM"));

            xmlNode* pub = addElement(root, "AuthenticatedPublic");
            xmlNewProp(pub, X("Id"), X("ID_AuthenticatedPublic"));
            // The stored UUID has no prefix; here it gets the urn:uuid: form.
            addElement(pub, "MessageId", "urn:uuid:" + getUuidString());
            // This is left without content, like Signer's two children and both extension
            // elements.
            addElement(pub, "MessageType");
            addElement(pub, "AnnotationText", getAnnotationText());
            // This is the time taken in the constructor, not the time of this call.
            addElement(pub, "IssueDate", Hux::ZORTime::toIsoTimeString(m_issueDate));
            xmlNode* signer = addElement(pub, "Signer");
            addElement(signer, "X509IssuerName");
            addElement(signer, "X509SerialNumber");
            addElement(pub, "RequiredExtensions");
            addElement(pub, "NonCriticalExtensions");

            xmlNode* priv = addElement(root, "AuthenticatedPrivate");
            xmlNewProp(priv, X("Id"), X("ID_AuthenticatedPrivate"));
            // This is the one key block of the skeleton; its CipherValue below stays empty.
            xmlNode* key = addElement(priv, "EncryptedKey");
            xmlNode* method = addElement(key, "EncryptionMethod");
            xmlNewProp(method, X("xmlns"), X("http://www.w3.org/2001/04/xmlenc#"));
            xmlNewProp(method, X("Algorithm"), X("http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p"));
            xmlNode* digest = addElement(method, "DigestMethod");
            xmlNewProp(digest, X("Algorithm"), X("http://www.w3.org/2001/04/xmlenc#sha256"));
            addElement(key, "KeyInfo");
            xmlNode* cipherData = addElement(key, "CipherData");
            xmlNewProp(cipherData, X("xmlns"), X("http://www.w3.org/2001/04/xmlenc#"));
            addElement(cipherData, "CipherValue");

            // Passing 1 asks for indented output. The call returns the bytes written, or -1 on
            // failure.
            saved = xmlSaveFormatFileEnc(fileName.c_str(), doc.get(), "UTF-8", 1) >= 0;
        }
    }
    if (!saved)
        Hux::throwError("Writing ETM XML template to \"" + fileName + "\" failed.");
}

} // namespace ZAzuvUdi
