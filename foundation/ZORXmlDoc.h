#pragma once

#include <libxml/tree.h>
#include <string>

namespace Hux::Tools {

// Builds a new document element by element; the element added last is the default parent.
class ZORXmlDoc {
public:
    explicit ZORXmlDoc(const std::string& rootName = {}, const std::string& version = "1.0");
    ~ZORXmlDoc();
    ZORXmlDoc(const ZORXmlDoc&) = delete;
    ZORXmlDoc& operator=(const ZORXmlDoc&) = delete;

    xmlNode* addChild(const std::string& name, const std::string& content, xmlNode* parent = nullptr);
    std::string toString(const std::string& encoding) const;
    // Any document as text with its XML declaration; empty when it cannot be written.
    static std::string serialize(xmlDoc* document, const std::string& encoding, bool indent);

    xmlDoc* getDocument() const { return m_document; }
    xmlNode* getRootNode() const { return m_root; }

private:
    xmlDoc* m_document = nullptr;
    xmlNode* m_root = nullptr;
    xmlNode* m_current = nullptr;
};

} // namespace Hux::Tools
