/*
 * Implements the capturing verifier. Every check first stores a copy of the end-entity certificate
 * under cert_mu_, then either accepts or forwards to inner_, setting rejected_ on a refusal.
 * take_cert empties the record, cert copies it, and describe reports only the size.
 */
#include "connect/pin/capture.h"

namespace quorl::pin {

Status Capture::capture_verify_cert(const tls::CertCheck& check) const {
    Bytes copy(check.end_entity.begin(), check.end_entity.end());
    {
        std::lock_guard lock(cert_mu_);
        cert_ = std::move(copy);
    }
    if (!inner_) return {};
    Status verdict = inner_->verify_server_cert(check);
    // Only ever set to true here, so one refusal stays visible for the life of the object.
    if (!verdict) rejected_.exchange(true);
    return verdict;
}

std::optional<Bytes> Capture::take_cert() const {
    std::lock_guard lock(cert_mu_);
    auto out = std::move(cert_);
    // Moving out of an optional leaves it engaged with a moved-from value, so reset is what makes
    // the record empty.
    cert_.reset();
    return out;
}

std::optional<Bytes> Capture::cert() const {
    std::lock_guard lock(cert_mu_);
    return cert_;
}

std::string Capture::describe() const {
    std::string out = "Capture { cert: ";
    if (auto c = cert()) out += "Some(" + std::to_string(c->size()) + " bytes)";
    else out += "None";
    out += ", inner: ";
    out += inner_ ? "Some(" + inner_->describe() + ")" : "None";
    out += ", rejected: ";
    out += rejected() ? "true" : "false";
    return out + " }";
}

}  // namespace quorl::pin
