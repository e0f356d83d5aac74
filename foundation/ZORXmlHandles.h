/*
 * unique_ptr aliases that free a libxml2 document with xmlFreeDoc, and a libxml2 string with
 * xmlFree, when they go out of scope.
 */
#pragma once

#include <libxml/tree.h>
#include <memory>

namespace Hux::Tools {

struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlCharDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharDeleter>;

} // namespace Hux::Tools
