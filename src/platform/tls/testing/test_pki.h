// Certificates for tests, made with the openssl command in a temporary folder that is removed
// with the object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/bytes.h"
#include "test_support/temp_dir.h"

namespace quorl::tls::testing {

struct CommandOutput {
    int status = -1;     // exit status, -1 when the command did not end normally
    std::string output;  // standard output followed by standard error
};

// Runs `command` with /bin/sh and collects what it prints.
CommandOutput run_shell(const std::string& command);

// `text` quoted for /bin/sh.
std::string shell_quote(std::string_view text);

enum class KeyKind { rsa, ec };

struct CertSpec {
    std::string common_name = "test";
    std::vector<std::string> alt_names;  // "DNS:localhost", "IP:127.0.0.1"
    bool is_ca = false;
    bool version1 = false;  // no extensions at all (and so no alt names)
    int days = 30;          // -1 gives a certificate that has already expired
    std::string digest = "sha256";  // of the issuer's signature
};

// A certification authority's certificate.
inline CertSpec ca_spec(std::string common_name, int days = 30) {
    CertSpec s;
    s.common_name = std::move(common_name);
    s.is_ca = true;
    s.days = days;
    return s;
}

// A server certificate (extended key usage serverAuth) with these alternative names.
inline CertSpec server_spec(std::string common_name, std::vector<std::string> alt_names = {}, int days = 30) {
    CertSpec s;
    s.common_name = std::move(common_name);
    s.alt_names = std::move(alt_names);
    s.days = days;
    return s;
}

struct CertFiles {
    std::string cert;  // PEM
    std::string key;   // PEM
};

class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // A path inside the temporary folder.
    std::string path(std::string_view name) const;

    CertFiles self_signed(std::string_view name, KeyKind kind, const CertSpec& spec);
    CertFiles issued(std::string_view name, KeyKind kind, const CertSpec& spec, const CertFiles& issuer);

    // The DER bytes of a PEM certificate file.
    Bytes der(const std::string& cert_pem) const;

    // Writes the concatenation of PEM files (a chain for openssl s_server -cert_chain).
    std::string bundle(std::string_view name, const std::vector<std::string>& pem_files) const;

private:
    std::string make_key(std::string_view name, KeyKind kind);
    std::string make_cert(std::string_view name, const std::string& key, const CertSpec& spec, const CertFiles* issuer);

    test_support::TempDir dir_;
    int serial_ = 0;
};

}  // namespace quorl::tls::testing
