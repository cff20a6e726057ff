/*
 * Decides whether a server's DER certificate chain leads to a trusted root and belongs to the host
 * being contacted. The first certificate is the one judged; the others only help OpenSSL build a
 * path, while trust comes from the system store and an optional extra CA file. Every failure
 * returns false, with a text for the caller if it asked for one.
 */
#include "platform/CertificateCheck.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tessarin {

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Frees the certificates along with the stack, so whatever is pushed must be owned by the stack
// alone.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

std::unique_ptr<X509, X509Free> FromDer(const Bytes& der) {
    // d2i_X509 advances the pointer it is given, hence a local one.
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &data, static_cast<long>(der.size())));
}

bool Fail(Text* reason, Text text) {
    if (reason != nullptr)
        *reason = std::move(text);
    return false;
}

}  // namespace

bool VerifyServerCertificate(const std::vector<Bytes>& chain, const Text& host,
                             const Text& extraCaFile, Text* reason) {
    if (chain.empty())
        return Fail(reason, "no certificate");
    // OpenSSL takes an empty name as a request for no name check, so it must not get that far.
    if (host.empty())
        return Fail(reason, "no host to check the certificate for");
    auto leaf = FromDer(chain.front());
    if (!leaf)
        return Fail(reason, "the server's certificate does not parse");
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        auto certificate = FromDer(chain[i]);
        // A failed push leaves the certificate with its unique_ptr, which frees it on return.
        if (!certificate || !sk_X509_push(untrusted.get(), certificate.get()))
            return Fail(reason, "a certificate of the chain does not parse");
        certificate.release();  // the stack owns it now
    }

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1)
        return Fail(reason, "the system certificate store cannot be read");
    // Adds to the system's certificates rather than replacing them.
    if (!extraCaFile.empty() &&
        X509_STORE_load_locations(store.get(), extraCaFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        return Fail(reason, "the CA file " + extraCaFile + " cannot be read");
    }
    // The context borrows the store, leaf and stack; being declared last, it is destroyed before
    // them.
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1) {
        return Fail(reason, "the check cannot be set up");
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    // An address is matched against the certificate's IP entries, a name against its DNS ones.
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) != 1) {
        // A host name fails to parse as an address, which is expected; its entry must not linger
        // in the thread's error queue.
        ERR_clear_error();
        if (X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) != 1)
            return Fail(reason, "the host " + host + " cannot be checked");
    }
    const int verified = X509_verify_cert(context.get());
    ERR_clear_error();
    // X509_verify_cert can also return a negative value, so only 1 counts as success. The reason
    // is kept in the context, not in the queue just cleared.
    if (verified != 1) {
        return Fail(reason,
                    Text("the certificate does not verify: ") +
                        X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
    }
    return true;
}

}  // namespace tessarin
