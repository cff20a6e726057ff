/*
 * Checks server certificate chains against a host and a CA file, using certificates from a local
 * HTTPS test server. DerOf turns the PEM files into the DER bytes that VerifyServerCertificate
 * takes, and a table then varies chain, host and CA file. Each case checks the verdict and that a
 * reason is given exactly when it is negative.
 */
#include "platform/CertificateCheck.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/Files.h"
#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

// The first certificate of a PEM file, in DER; empty when there is none.
Bytes DerOf(const Text& pemFile) {
    const Bytes pem = ReadFileBytes(pemFile);
    // The BIO reads straight from pem without copying, so pem has to outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // Freed before the null check, so the early return leaks nothing; the parsed certificate
    // doesn't depend on it.
    BIO_free(bio);
    if (certificate == nullptr)
        return {};
    // Starting from null makes i2d_X509 allocate the buffer, which the caller must release with
    // OPENSSL_free after copying it.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    Bytes bytes = length > 0 ? Bytes(reinterpret_cast<char*>(der), length) : Bytes();
    OPENSSL_free(der);
    X509_free(certificate);
    return bytes;
}

TEST(CertificateCheck, AChainVerifiesOnlyUpToATrustedRootForItsHost) {
    testing::HttpsTestServer server;
    ASSERT_TRUE(server.Start());
    const Bytes leaf = DerOf(server.Folder() / "server.pem");
    const Bytes ca = DerOf(server.CaFile());
    ASSERT_FALSE(leaf.empty());
    const Text unrelated = server.MakeUnrelatedCa();
    ASSERT_FALSE(unrelated.empty());
    // The leaf comes first in a chain, and an empty caFile leaves just the system store. The two
    // cases with {leaf, ca} differ only in the CA file, which shows that a root sent by the server
    // gains no trust from being sent.
    const struct {
        const char* name;
        std::vector<Bytes> chain;
        Text host;
        Text caFile;
        bool verifies;
    } cases[] = {
        {"signed by the CA file, for its address", {leaf}, "127.0.0.1", server.CaFile(), true},
        {"with the root sent along", {leaf, ca}, "127.0.0.1", server.CaFile(), true},
        {"for another address", {leaf}, "127.0.0.2", server.CaFile(), false},
        {"for a name it does not carry", {leaf}, "localhost", server.CaFile(), false},
        {"a CA that did not sign it", {leaf}, "127.0.0.1", unrelated, false},
        {"the system store alone", {leaf}, "127.0.0.1", "", false},
        {"a root sent along that nobody trusts", {leaf, ca}, "127.0.0.1", "", false},
        {"a CA file that is not there", {leaf}, "127.0.0.1", server.Folder() / "none.pem", false},
        {"bytes that are no certificate", {"not DER"}, "127.0.0.1", server.CaFile(), false},
        {"no certificate at all", {}, "127.0.0.1", server.CaFile(), false},
        {"no host", {leaf}, "", server.CaFile(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text reason;
        EXPECT_EQ(VerifyServerCertificate(c.chain, c.host, c.caFile, &reason), c.verifies);
        EXPECT_EQ(reason.empty(), c.verifies) << reason;
    }
}

}  // namespace
}  // namespace tessarin
