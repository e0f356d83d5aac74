/*
 * Builds a libxml2 document. The constructor creates the document and an optional root element,
 * which becomes the current node. addChild adds a text element under the given parent, or under
 * the current node, and makes the new element current, so successive calls without a parent nest
 * ever deeper. The object owns the document and frees it on destruction; serialize writes any
 * document to a string.
 */
#include "foundation/ZORXmlDoc.h"

#include "foundation/ZORException.h"

namespace Hux::Tools {

namespace {
// The pointer is valid only while text lives unchanged.
const xmlChar* x(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}
} // namespace

ZORXmlDoc::ZORXmlDoc(const std::string& rootName, const std::string& version) {
    m_document = xmlNewDoc(x(version));
    if (!m_document)
        throwError("Failed to create new XML document.");
    // With an empty root name there is no root and no current node, so addChild without a parent
    // returns null.
    if (rootName.empty())
        return;
    m_root = xmlNewDocNode(m_document, nullptr, x(rootName), nullptr);
    // The document is freed here because a throwing constructor never runs the destructor; the
    // pointer is cleared as well.
    if (!m_root) {
        xmlFreeDoc(m_document);
        m_document = nullptr;
        throwError("failed to add root node");
    }
    xmlDocSetRootElement(m_document, m_root);
    m_current = m_root;
}

ZORXmlDoc::~ZORXmlDoc() {
    if (m_document)
        xmlFreeDoc(m_document);
}

xmlNode* ZORXmlDoc::addChild(const std::string& name, const std::string& content, xmlNode* parent) {
    xmlNode* under = parent ? parent : m_current;
    if (!under)
        return nullptr;
    // Text children are escaped, so "&", "<" and ">" in user input survive as written.
    xmlNode* child = xmlNewTextChild(under, nullptr, x(name), content.empty() ? nullptr : x(content));
    if (child)
        m_current = child;
    return child;
}

std::string ZORXmlDoc::toString(const std::string& encoding) const {
    return serialize(m_document, encoding, true);
}

std::string ZORXmlDoc::serialize(xmlDoc* document, const std::string& encoding, bool indent) {
    xmlChar* buffer = nullptr;
    int size = 0;
    if (document)
        xmlDocDumpFormatMemoryEnc(document, &buffer, &size, encoding.c_str(), indent ? 1 : 0);
    if (!buffer)
        return {};
    // A negative size is read as zero; the buffer is copied before it is freed with xmlFree.
    std::string text(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size > 0 ? size : 0));
    xmlFree(buffer);
    return text;
}

} // namespace Hux::Tools
