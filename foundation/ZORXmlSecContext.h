/*
 * Holds one xmlsec signature context pointer, built with an optional key manager, and hands it to
 * callers through a getter.
 */
#pragma once

#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>

namespace Hux::Tools {

class ZORXmlSecContext {
public:
    explicit ZORXmlSecContext(xmlSecKeysMngrPtr keyManager = nullptr);
    ~ZORXmlSecContext();
    // Copying and moving are both unavailable, so no two objects ever hold the same context
    // pointer.
    ZORXmlSecContext(const ZORXmlSecContext&) = delete;
    ZORXmlSecContext& operator=(const ZORXmlSecContext&) = delete;

    xmlSecDSigCtxPtr getContext() const { return m_context; }

private:
    xmlSecDSigCtxPtr m_context = nullptr;
};

} // namespace Hux::Tools
