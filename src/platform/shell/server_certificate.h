// The certificate an HTTPS server presents, read with a TLS handshake of our own.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/shell/gobject_ptr.h"

namespace quorl::shell {

// Connects to the server of `https_url` and hands the certificate it presented (with its issuer
// chain) to `done` on the calling thread's main context; empty when the server presented none
// or could not be reached in time. The certificate is only read, never trusted here: the
// handshake is always broken off after it, and nothing is sent.
void read_server_certificate(const std::string& https_url, std::function<void(GObjectPtr<GTlsCertificate>)> done);

}  // namespace quorl::shell
