// The pinning verifier: a server is accepted when the pin of its certificate's key is in the
// list, whatever the chain, name or dates of the certificate.
#pragma once

#include <string_view>

#include "connect/pin/pins.h"
#include "platform/tls/server_cert_verifier.h"

namespace quorl::pin {

// The refusal of every unpinned or unreadable server certificate.
inline constexpr std::string_view kPinMismatchText = "ключ сервера не совпал с закреплённым";

class Pinned final : public tls::ServerCertVerifier {
public:
    explicit Pinned(PinList pins) : pins_(std::move(pins)) {}

    std::string describe() const override;
    Status verify_server_cert(const tls::CertCheck& check) const override { return pinned_verify_cert(check); }

    // Only the end-entity certificate's key counts; intermediates, name, OCSP and time do not.
    Status pinned_verify_cert(const tls::CertCheck& check) const;

    const PinList& pins() const { return pins_; }

private:
    const PinList pins_;
};

}  // namespace quorl::pin
