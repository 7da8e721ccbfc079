// The probe's verifier: it records the server's certificate so that the probe can compute its
// pin, and either accepts every certificate (pinned endpoints, whose trust the probe decides by
// comparing pins) or delegates to an inner chain verifier and remembers a refusal.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/tls/server_cert_verifier.h"

namespace quorl::pin {

class Capture final : public tls::ServerCertVerifier {
public:
    // `inner` may be null: then every certificate is accepted.
    explicit Capture(tls::VerifierRef inner) : inner_(std::move(inner)) {}

    std::string describe() const override;
    Status verify_server_cert(const tls::CertCheck& check) const override { return capture_verify_cert(check); }

    // Records the end-entity certificate (before any check, so that a refused one is kept too),
    // then answers verified without `inner`, or exactly what `inner` answers, noting a refusal.
    Status capture_verify_cert(const tls::CertCheck& check) const;

    // The certificate presented most recently, taken out of the record.
    std::optional<Bytes> take_cert() const;

    // A copy of the certificate presented most recently.
    std::optional<Bytes> cert() const;

    const tls::VerifierRef& inner() const { return inner_; }

    // Whether `inner` ever refused a certificate; never set back.
    bool rejected() const { return rejected_.load(); }

private:
    mutable std::mutex cert_mu_;
    mutable std::optional<Bytes> cert_;
    tls::VerifierRef inner_;
    mutable std::atomic<bool> rejected_{false};
};

}  // namespace quorl::pin
