// Owning handles for OpenSSL objects: each one frees its object with the matching OpenSSL call.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quorl::ossl {

// Calls Free only for non-null pointers, so a handle that holds nothing is never passed to
// OpenSSL.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const noexcept {
        if (p) Free(p);
    }
};

// Free is a template argument, so the deleter carries no state and each alias names its own
// freeing call.
template <class T, void (*Free)(T*)>
using Ptr = std::unique_ptr<T, Deleter<T, Free>>;

// The stack owns its certificates: sk_X509_pop_free frees each X509 and then the stack itself.
inline void free_x509_stack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }
inline void free_general_names(GENERAL_NAMES* n) { GENERAL_NAMES_free(n); }
// BIO_free_all frees the whole chain of BIOs pushed onto this one, not just the first.
inline void free_bio(BIO* b) { BIO_free_all(b); }

using EvpMdCtxPtr = Ptr<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpPkeyPtr = Ptr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = Ptr<X509, X509_free>;
using X509StorePtr = Ptr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = Ptr<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509StackPtr = Ptr<STACK_OF(X509), free_x509_stack>;
using BioPtr = Ptr<BIO, free_bio>;
using SslCtxPtr = Ptr<SSL_CTX, SSL_CTX_free>;
using SslPtr = Ptr<SSL, SSL_free>;

}  // namespace quorl::ossl
