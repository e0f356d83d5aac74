/*
 * Owns an xmlsec signature context bound to a key manager: a failed creation throws, and
 * destruction frees any signing key set on the context before destroying the context.
 */
#include "foundation/ZORXmlSecContext.h"

#include "foundation/ZORException.h"

#include <xmlsec/keys.h>

namespace Hux::Tools {

ZORXmlSecContext::ZORXmlSecContext(xmlSecKeysMngrPtr keyManager) {
    m_context = xmlSecDSigCtxCreate(keyManager);
    if (!m_context)
        throwError("Failed to create signature context.");
}

ZORXmlSecContext::~ZORXmlSecContext() {
    // After destroying the key, the pointer is cleared so the context no longer refers to it when
    // it is destroyed.
    if (m_context->signKey) {
        xmlSecKeyDestroy(m_context->signKey);
        m_context->signKey = nullptr;
    }
    xmlSecDSigCtxDestroy(m_context);
}

} // namespace Hux::Tools
