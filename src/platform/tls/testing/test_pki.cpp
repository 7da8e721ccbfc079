/*
 * Builds test certificates by running the openssl command line through /bin/sh. Each certificate
 * gets a fresh key from genpkey, a request from req and a signature from x509. The signature comes
 * either from the certificate's own key or from an issuer's certificate and key. Every file is
 * written in the TestPki's temporary folder under the given name, so a name used twice overwrites
 * the earlier files. Failures throw with the command and its combined output.
 */
#include "platform/tls/testing/test_pki.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <sys/wait.h>

#include "test_support/file_text.h"

namespace quorl::tls::testing {

CommandOutput run_shell(const std::string& command) {
    CommandOutput out;
    // Appending 2>&1 sends standard error into the same pipe, so output holds both streams in the
    // order they were written.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    // When popen fails, status stays -1 and output stays empty, so callers see a failure.
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.output.append(buf.data(), n);
    const int rc = ::pclose(p);
    // A command ended by a signal has no exit status and is reported as -1.
    out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string shell_quote(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot appear inside single quotes, so it closes the quote, adds an
        // escaped quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

namespace {

void run_or_throw(const std::string& command) {
    auto r = run_shell(command);
    // Both a nonzero exit status and -1 count as failure.
    if (r.status != 0) throw std::runtime_error("command failed: " + command + "\n" + r.output);
}

}  // namespace

TestPki::TestPki() : dir_("quorl-pki") {}

TestPki::~TestPki() = default;

std::string TestPki::path(std::string_view name) const { return (dir_.path() / name).string(); }

std::string TestPki::make_key(std::string_view name, KeyKind kind) {
    const std::string key = path(std::string(name) + ".key");
    const char* algo = kind == KeyKind::rsa ? "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"
                                            : "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    run_or_throw("openssl genpkey " + std::string(algo) + " -out " + shell_quote(key));
    return key;
}

std::string TestPki::make_cert(std::string_view name, const std::string& key, const CertSpec& spec,
                               const CertFiles* issuer) {
    const std::string base = path(std::string(name));
    const std::string csr = base + ".csr", cert = base + ".pem";
    // The request's subject holds only the common name; alternative names are added through the
    // extension file below.
    run_or_throw("openssl req -new -key " + shell_quote(key) + " -subj " + shell_quote("/CN=" + spec.common_name) +
                 " -out " + shell_quote(csr));
    std::string cmd = "openssl x509 -req -in " + shell_quote(csr) + " -days " + std::to_string(spec.days) +
                      " -set_serial " + std::to_string(1000 + ++serial_) + " -" + spec.digest + " -out " + shell_quote(cert);
    // With an issuer, the request is signed by the issuer's key and names the issuer. Without one,
    // it is signed by its own key, giving a self-signed certificate.
    cmd += issuer ? " -CA " + shell_quote(issuer->cert) + " -CAkey " + shell_quote(issuer->key)
                  : " -signkey " + shell_quote(key);
    // Without -extfile, x509 -req adds no extensions, which is how version1 certificates come out.
    if (!spec.version1) {
        std::string ext;
        if (spec.is_ca) {
            ext = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
        } else {
            ext = "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n";
        }
        ext += "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n";
        if (!spec.alt_names.empty()) {
            ext += "subjectAltName=";
            for (std::size_t i = 0; i < spec.alt_names.size(); ++i) ext += (i ? "," : "") + spec.alt_names[i];
            ext += "\n";
        }
        const std::string ext_file = base + ".ext";
        test_support::write_text(ext_file, ext);
        cmd += " -extfile " + shell_quote(ext_file);
    }
    run_or_throw(cmd);
    return cert;
}

CertFiles TestPki::self_signed(std::string_view name, KeyKind kind, const CertSpec& spec) {
    const std::string key = make_key(name, kind);
    return {make_cert(name, key, spec, nullptr), key};
}

CertFiles TestPki::issued(std::string_view name, KeyKind kind, const CertSpec& spec, const CertFiles& issuer) {
    const std::string key = make_key(name, kind);
    return {make_cert(name, key, spec, &issuer), key};
}

Bytes TestPki::der(const std::string& cert_pem) const {
    // The DER form is written next to the PEM file with ".der" appended, then read back as raw
    // bytes.
    const std::string out = cert_pem + ".der";
    run_or_throw("openssl x509 -in " + shell_quote(cert_pem) + " -outform der -out " + shell_quote(out));
    const std::string bytes = test_support::read_text(out);
    return Bytes(bytes.begin(), bytes.end());
}

std::string TestPki::bundle(std::string_view name, const std::vector<std::string>& pem_files) const {
    std::string all;
    // The files are joined in the given order, so the caller decides the order of the chain.
    for (const auto& f : pem_files) all += test_support::read_text(f);
    const std::string out = path(name);
    test_support::write_text(out, all);
    return out;
}

}  // namespace quorl::tls::testing
