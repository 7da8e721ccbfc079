// The certificate an HTTPS server presents, read with a TLS handshake of our own.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/shell/gobject_ptr.h"

namespace quorl::shell {

struct PresentedCertificate {
    GObjectPtr<GTlsCertificate> cert;  // with its issuer chain; empty when none came in time
    bool system_trusted = false;       // it passed the system's own checks (trust anchors, name)
};

// Connects to the server of `https_url` and hands what it presented to `done` on the calling
// thread's main context. The certificate is only read, never trusted here: the connection is
// closed after the handshake (broken off in it when the system does not trust the certificate),
// and nothing is sent.
void read_server_certificate(const std::string& https_url, std::function<void(PresentedCertificate)> done);

}  // namespace quorl::shell
