#pragma once

#include "foundation/ZORException.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <xmlsec/keys.h>

#include <memory>
#include <string>

namespace ZAzuvUdi {

// Every library handle is owned the moment it exists, so no failure path can leak it.
template <typename T, void (*Free)(T*)> struct DCSHandleDeleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};

inline void dcsFreeBio(BIO* b) {
    BIO_free_all(b);
}
inline void dcsFreeOpenSSLChars(char* p) {
    OPENSSL_free(p);
}

using DCSBioPtr = std::unique_ptr<BIO, DCSHandleDeleter<BIO, dcsFreeBio>>;
using DCSX509Ptr = std::unique_ptr<X509, DCSHandleDeleter<X509, X509_free>>;
using DCSX509NamePtr = std::unique_ptr<X509_NAME, DCSHandleDeleter<X509_NAME, X509_NAME_free>>;
using DCSX509NameEntryPtr =
    std::unique_ptr<X509_NAME_ENTRY, DCSHandleDeleter<X509_NAME_ENTRY, X509_NAME_ENTRY_free>>;
using DCSX509ExtensionPtr =
    std::unique_ptr<X509_EXTENSION, DCSHandleDeleter<X509_EXTENSION, X509_EXTENSION_free>>;
using DCSEvpPkeyPtr = std::unique_ptr<EVP_PKEY, DCSHandleDeleter<EVP_PKEY, EVP_PKEY_free>>;
using DCSEvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, DCSHandleDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DCSEncoderCtxPtr =
    std::unique_ptr<OSSL_ENCODER_CTX, DCSHandleDeleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;
using DCSDecoderCtxPtr =
    std::unique_ptr<OSSL_DECODER_CTX, DCSHandleDeleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;
using DCSBignumPtr = std::unique_ptr<BIGNUM, DCSHandleDeleter<BIGNUM, BN_free>>;
using DCSAsn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, DCSHandleDeleter<ASN1_INTEGER, ASN1_INTEGER_free>>;
using DCSAsn1TimePtr = std::unique_ptr<ASN1_TIME, DCSHandleDeleter<ASN1_TIME, ASN1_TIME_free>>;
using DCSAsn1BitStringPtr =
    std::unique_ptr<ASN1_BIT_STRING, DCSHandleDeleter<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;
using DCSBasicConstraintsPtr =
    std::unique_ptr<BASIC_CONSTRAINTS, DCSHandleDeleter<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>>;
using DCSOpenSSLCharsPtr = std::unique_ptr<char, DCSHandleDeleter<char, dcsFreeOpenSSLChars>>;
using DCSXmlSecKeyPtr = std::unique_ptr<xmlSecKey, DCSHandleDeleter<xmlSecKey, xmlSecKeyDestroy>>;

// OpenSSL's text for its most recent queued error; the queue is emptied so later reports start clean.
inline std::string dcsOpenSSLErrorText() {
    char text[256] = {0};
    ERR_error_string_n(ERR_peek_last_error(), text, sizeof(text));
    ERR_clear_error();
    return text;
}

// The system's form of an OpenSSL failure: the message, then OpenSSL's own words, each on its line.
[[noreturn]] inline void dcsThrowOpenSSLError(const std::string& message) {
    Hux::throwError(message + "\n" + dcsOpenSSLErrorText() + "\n");
}

} // namespace ZAzuvUdi
