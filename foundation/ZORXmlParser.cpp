/*
 * Parses XML from a file, a buffer or a string into one libxml2 document held by the object. It
 * caps the size, turns off network access, resolves external entities to nothing and refuses any
 * document with a DOCTYPE. Every path ends in parseBytes, which frees the earlier document and
 * context, installs the SAX hooks, parses, and stores an error text that isOk reports; the root
 * name and its lower-case form come last. The static helpers read element text and find children
 * by case-insensitive name, and releaseDocument hands ownership to the caller.
 */
#include "foundation/ZORXmlParser.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Hux::Tools {

namespace {

// Outside documents never pull anything in: every external entity or DTD resolves to nothing.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    // A null result gives libxml2 no input for the entity, so it is neither read from a file nor
    // fetched from a URL.
    return nullptr;
}

// The error text is kept on the object for the caller to report; nothing is printed.
void keepQuiet(void*, xmlErrorPtr) {}

// A document type declaration is where entities are declared; the document is refused right there,
// so no entity is ever expanded and no text after it is read.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    // _private points at m_dtdFound only while parseBytes is parsing; parseBytes sets it before
    // the call and clears it after.
    auto* parserContext = static_cast<xmlParserCtxt*>(context);
    if (auto* self = static_cast<bool*>(parserContext->_private))
        *self = true;
    // The flag is set before the stop, so parseBytes discards whatever was built up to this point.
    xmlStopParser(parserContext);
}

// libxml2's messages quote names and values of the document; its own line end stays a line end.
std::string shownMessage(std::string message) {
    // printableName would show a trailing '\n' as \x0A. It is removed first and put back
    // afterwards, so "bad <a>\n" stays a single line that ends in a newline.
    const bool lineEnd = !message.empty() && message.back() == '\n';
    if (lineEnd)
        message.pop_back();
    return ZORString::printableName(message) + (lineEnd ? "\n" : "");
}

void installEntityGuard() {
    // A function-local static is initialized once, even when threads race, so the process-wide
    // loader is set once, on the first parse.
    static const bool installed = [] {
        xmlSetExternalEntityLoader(refuseExternalEntity);
        return true;
    }();
    (void)installed;
}

} // namespace

int ZORXmlParser::parserOptions() {
    // Only network access is switched off here; entities are held back by refuseDocumentType and
    // refuseExternalEntity instead.
    return XML_PARSE_NONET;
}

ZORXmlParser::ZORXmlParser() = default;

const char* const ZORXmlParser::s_dtdRefused =
    "The document has a document type declaration (DTD), which is not accepted.";

bool ZORXmlParser::readRegularFile(const std::string& fileName, std::int64_t maxBytes, std::string* bytes,
                                   std::string* error) {
    // The whole-file cap is always s_maxFileSize, and maxBytes limits only how much is read from
    // the start. bytes is dereferenced, so it must not be null.
    return ZORFile::readRegularFile(fileName, s_maxFileSize, *bytes, error, maxBytes) ==
           ZORFile::ReadFailure::None;
}

ZORXmlParser::ZORXmlParser(const std::string& fileName) : m_fileName(fileName) {
    // Raw bytes: libxml2 decodes the encoding itself, UTF-16 and CR LF line ends included.
    std::string bytes;
    // maxBytes is one past the cap, so a file within the size limit is always read whole. On
    // failure m_error holds the reason and no document exists.
    if (!readRegularFile(fileName, s_maxFileSize + 1, &bytes, &m_error))
        return;
    parseBytes(bytes.data(), static_cast<int>(bytes.size()), "");
}

ZORXmlParser::ZORXmlParser(const char* data, int length) {
    // A null pointer or a negative length sets the error without parsing; a length of 0 is passed
    // on to libxml2.
    if (!data || length < 0) {
        m_error = "No XML data given.";
        return;
    }
    // 0xA00000 bytes is 10 MiB, as the message says.
    if (length > s_maxFileSize) {
        m_error = "XML data larger than 10 MiB are not read.";
        return;
    }
    parseBytes(data, length, nullptr);
}

ZORXmlParser::~ZORXmlParser() {
    if (m_document)
        xmlFreeDoc(m_document);
    if (m_context)
        xmlFreeParserCtxt(m_context);
}

void ZORXmlParser::parse(const std::string& document) {
    // The size is compared before the cast to int, so a string too large for an int never reaches
    // parseBytes.
    if (document.size() > static_cast<std::size_t>(s_maxFileSize)) {
        m_error = "XML data larger than 10 MiB are not read.";
        return;
    }
    parseBytes(document.data(), static_cast<int>(document.size()), "");
}

void ZORXmlParser::parseBytes(const char* data, int length, const char* baseUrl) {
    installEntityGuard();
    // Earlier results are freed, so parse can run again on the same object.
    if (m_document) {
        xmlFreeDoc(m_document);
        m_document = nullptr;
    }
    if (m_context)
        xmlFreeParserCtxt(m_context);
    m_root = nullptr;
    m_error.clear();
    m_rootName.clear();
    m_rootNameLower.clear();

    m_context = xmlNewParserCtxt();
    if (!m_context) {
        m_error = "Failed to create XML parser context.";
        return;
    }
    m_dtdFound = false;
    // The flag, which refuseDocumentType reaches through _private, is reset for each parse.
    m_context->_private = &m_dtdFound;
    if (m_context->sax) {
        // serror silences libxml2's error output, and internalSubset fires as soon as a DOCTYPE is
        // met.
        m_context->sax->serror = keepQuiet;
        m_context->sax->internalSubset = refuseDocumentType;
    }
    // A null encoding lets libxml2 detect the encoding from the bytes.
    m_document = xmlCtxtReadMemory(m_context, data, length, baseUrl, nullptr, parserOptions());
    // Cleared so that the context kept in m_context no longer points into this object.
    m_context->_private = nullptr;
    const xmlError* last = xmlCtxtGetLastError(m_context);
    // A DTD takes precedence: the document is dropped and s_dtdRefused becomes the error.
    // Otherwise libxml2's last message is used even when a document was built, so a document with
    // recoverable errors still makes isOk false.
    if (m_dtdFound) {
        if (m_document) {
            xmlFreeDoc(m_document);
            m_document = nullptr;
        }
        m_error = s_dtdRefused;
    } else if (last && last->message && *last->message)
        m_error = shownMessage(last->message);
    else if (!m_document)
        m_error = "Document is empty or not well-formed.";

    // Root names come only from a document that was kept; otherwise both stay empty.
    m_root = m_document ? xmlDocGetRootElement(m_document) : nullptr;
    if (m_root && m_root->name) {
        m_rootName = reinterpret_cast<const char*>(m_root->name);
        m_rootNameLower = ZORString::toLower(m_rootName);
    }
}

// The caller frees the document with xmlFreeDoc. Afterwards getDocument and getRootNode return
// null, while the root name strings remain.
xmlDoc* ZORXmlParser::releaseDocument() {
    xmlDoc* document = m_document;
    m_document = nullptr;
    m_root = nullptr;
    return document;
}

// Returns the namespace URIs in scope at node, including those declared on its ancestors. Only the
// array is freed; the namespaces belong to the document.
std::vector<std::string> ZORXmlParser::getNamespaces(xmlNode* node) const {
    std::vector<std::string> uris;
    if (!m_document || !node)
        return uris;
    xmlNsPtr* list = xmlGetNsList(m_document, node);
    if (!list)
        return uris;
    for (xmlNsPtr* ns = list; *ns; ++ns) {
        if ((*ns)->href)
            uris.emplace_back(reinterpret_cast<const char*>((*ns)->href));
    }
    xmlFree(list);
    return uris;
}

std::string ZORXmlParser::getNodeContent(xmlNode* node, const std::string& defaultValue) {
    if (!node)
        return defaultValue;
    // xmlNodeGetContent joins the text of all descendants, and the copy is taken before the buffer
    // is freed.
    xmlChar* content = xmlNodeGetContent(node);
    if (!content)
        return defaultValue;
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    // Empty text counts as missing and yields defaultValue.
    return text.empty() ? defaultValue : text;
}

// Text that is present but does not start with a number gives 0, not defaultValue; "42abc" gives
// 42, and out-of-range values saturate as strtoll does.
std::int64_t ZORXmlParser::getNodeContentInt64(xmlNode* node, std::int64_t defaultValue) {
    const std::string text = getNodeContent(node);
    if (text.empty())
        return defaultValue;
    // Leading blanks, an optional sign, then decimal digits up to the first other character.
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string ZORXmlParser::getNodeContentAfterColon(xmlNode* node, const std::string& defaultValue) {
    const std::string text = getNodeContent(node);
    // The last colon counts: "urn:uuid:abc" gives "abc". Text without a colon gives defaultValue,
    // and text that ends in a colon gives an empty string.
    const std::size_t colon = text.rfind(':');
    if (text.empty() || colon == std::string::npos)
        return defaultValue;
    return text.substr(colon + 1);
}

// Returns the first direct element child whose name matches, ignoring case; deeper elements are
// not searched.
xmlNode* ZORXmlParser::findChild(xmlNode* node, const char* name) {
    if (!node || !name)
        return nullptr;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && child->name &&
            ZORString::compareNoCase(reinterpret_cast<const char*>(child->name), name) == 0)
            return child;
    }
    return nullptr;
}

// Results come in document order, depth first. A match is listed before matches inside it, and
// matching elements are still searched, so nested elements of the same name all appear.
std::vector<xmlNode*> ZORXmlParser::findChildren(xmlNode* node, const char* name, bool recursive) {
    std::vector<xmlNode*> found;
    if (!node || !name)
        return found;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (child->name && ZORString::compareNoCase(reinterpret_cast<const char*>(child->name), name) == 0)
            found.push_back(child);
        if (recursive) {
            const std::vector<xmlNode*> below = findChildren(child, name, true);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

} // namespace Hux::Tools
