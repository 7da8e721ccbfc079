/*
 * Creates the relay's key and a self-signed X.509 v3 certificate for it, then serialises that
 * certificate to DER and derives the key's pin. make_relay_certificate makes each one: it clears
 * OpenSSL's error queue first, so any failure text comes from this call alone. It then sets the
 * serial, validity, subject, issuer and key in one short-circuiting chain, adds extensions through
 * add_extension, takes the subject alternative names from alt_names, and signs last, since signing
 * covers every field set before it.
 */
#include "platform/pin_relay/relay_certificate.h"

#include <openssl/rand.h>

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/openssl_error.h"
#include "platform/tls/server_name.h"

namespace quorl::pin_relay {
namespace {

constexpr long hour = 3600;
// 31,536,000 seconds; X509_gmtime_adj counts its offset in seconds from now.
constexpr long year = 365 * 24 * hour;

using ExtensionPtr = ossl::Ptr<X509_EXTENSION, X509_EXTENSION_free>;

// The certificate is both subject and issuer in the context because it signs itself. Returns false
// if OpenSSL cannot parse `value` for `nid` or cannot append it; the parsed extension is freed on
// return either way.
bool add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Hosts that tls::parse_server_name rejects are skipped. If none parse, the result is empty and
// the caller leaves the extension out. Two IP hosts, for example, give "IP:a,IP:b", with commas
// only between entries.
std::string alt_names(const std::vector<std::string>& hosts) {
    std::string out;
    for (const auto& host : hosts) {
        const auto name = tls::parse_server_name(host);
        if (!name) continue;
        out += (out.empty() ? "" : ",") + std::string(name->is_ip ? "IP:" : "DNS:") + name->text;
    }
    return out;
}

}  // namespace

Result<RelayCertificate> make_relay_certificate(const std::vector<std::string>& hosts) {
    ossl::clear_errors();
    RelayCertificate out;
    out.key.reset(EVP_EC_gen("P-256"));
    out.cert.reset(X509_new());
    if (!out.key || !out.cert) return fail(ossl::take_error_text("cannot make the relay's key"));
    X509* cert = out.cert.get();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return fail(ossl::take_error_text("no random serial number"));
    // Clearing the top bit also keeps the 16-byte value's DER INTEGER free of a leading zero byte.
    serial[0] &= 0x7f;  // a positive number
    ossl::Ptr<BIGNUM, BN_free> serial_number(BN_bin2bn(serial, sizeof serial, nullptr));
    const std::string names = alt_names(hosts);
    // The chain stops at the first failing step. notBefore is set an hour back, so a peer whose
    // clock runs a little behind still sees a valid certificate.
    const bool made =
        serial_number && BN_to_ASN1_INTEGER(serial_number.get(), X509_get_serialNumber(cert)) &&
        X509_set_version(cert, X509_VERSION_3) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert), -hour) &&
        X509_gmtime_adj(X509_getm_notAfter(cert), year) &&
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Quorl relay"), -1, -1, 0) == 1 &&
        X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1 && X509_set_pubkey(cert, out.key.get()) == 1 &&
        add_extension(cert, NID_basic_constraints, "critical,CA:FALSE") &&
        add_extension(cert, NID_ext_key_usage, "serverAuth") &&
        (names.empty() || add_extension(cert, NID_subject_alt_name, names)) &&
        X509_sign(cert, out.key.get(), EVP_sha256()) > 0;
    if (!made) return fail(ossl::take_error_text("cannot make the relay's certificate"));
    // Called with a null output, i2d_X509 only reports the length; the second call writes into
    // `der` and advances `p`.
    const int len = i2d_X509(cert, nullptr);
    if (len <= 0) return fail(ossl::take_error_text("cannot write the relay's certificate"));
    out.der.resize(static_cast<std::size_t>(len));
    auto* p = reinterpret_cast<unsigned char*>(out.der.data());
    i2d_X509(cert, &p);
    unsigned char* spki = nullptr;
    // With `spki` null, OpenSSL allocates the buffer, which OPENSSL_free releases once the digest
    // is taken.
    const int spki_len = i2d_PUBKEY(out.key.get(), &spki);
    if (spki_len <= 0) return fail(ossl::take_error_text("cannot write the relay's public key"));
    const auto digest = crypto::sha256(ByteView(spki, static_cast<std::size_t>(spki_len)));
    OPENSSL_free(spki);
    out.pin = crypto::base64_encode(ByteView(digest.data(), digest.size()));
    return out;
}

}  // namespace quorl::pin_relay
