/*
 * Reads the certificate an HTTPS server presents by opening a GIO TLS connection of its own and
 * closing it. read_server_certificate allocates one CertificateRead, which all three callbacks get
 * as user data. on_event hooks accept-certificate when the handshake starts, and
 * on_accept_certificate keeps a certificate the system questioned and ends the handshake.
 * on_connected takes the peer certificate from a connection that passed, frees the client and the
 * state, and then calls done.
 */
#include "platform/shell/server_certificate.h"

namespace quorl::shell {
namespace {

// Set as the client's timeout, so a server that stays silent ends in on_connected with an error
// and no certificate.
constexpr guint kTimeoutSeconds = 5;

struct CertificateRead {
    std::function<void(PresentedCertificate)> done;
    GObjectPtr<GTlsCertificate> seen;
    bool questioned = false;  // the system did not trust it
};

gboolean on_accept_certificate(GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) {
    auto* read = static_cast<CertificateRead*>(data);
    read->seen = GObjectPtr<GTlsCertificate>::share(peer);
    // Marks the certificate as not passing the system's checks, so on_connected reports it
    // untrusted even when one was seen.
    read->questioned = true;
    return FALSE;  // the handshake ends here: the caller judges the certificate
}

void on_event(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* stream, gpointer data) {
    if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CLIENT_CONNECTION(stream)) return;
    // The same CertificateRead goes on to the TLS stream's handler.
    g_signal_connect(stream, "accept-certificate", G_CALLBACK(on_accept_certificate), data);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<CertificateRead*>(data);
    GError* error = nullptr;
    GSocketConnection* connection = g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error);
    // The handshake passed only when the system had no question about the certificate.
    const bool trusted = connection && !read->questioned;
    if (connection) {
        // A certificate the system trusts raises no question; it is the one presented all the same.
        if (!read->seen) {
            GIOStream* tls = nullptr;
            if (G_IS_TCP_WRAPPER_CONNECTION(connection))
                tls = g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(connection));
            if (tls && G_IS_TLS_CONNECTION(tls))
                read->seen = GObjectPtr<GTlsCertificate>::share(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls)));
        }
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
    if (error) g_error_free(error);
    auto done = std::move(read->done);
    PresentedCertificate presented;
    presented.cert = std::move(read->seen);
    // Trust needs a certificate in hand: a passed connection that yielded none counts as
    // untrusted.
    presented.system_trusted = trusted && presented.cert;
    // The event handler is removed before the state is freed, so no later client signal reaches
    // freed memory.
    g_signal_handlers_disconnect_by_data(source, read);
    g_object_unref(source);
    delete read;
    // done was moved out before the delete, so it can still be called here.
    done(std::move(presented));
}

}  // namespace

void read_server_certificate(const std::string& https_url, std::function<void(PresentedCertificate)> done) {
    // questioned starts false, so only on_accept_certificate can mark the certificate as
    // questioned.
    auto* read = new CertificateRead{std::move(done), {}};
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, kTimeoutSeconds);
    g_signal_connect(client, "event", G_CALLBACK(on_event), read);
    // Port 443 is used when the URL names none.
    g_socket_client_connect_to_uri_async(client, https_url.c_str(), 443, nullptr, on_connected, read);
}

}  // namespace quorl::shell
