#include "platform/tls/blocking_tls.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include "platform/crypto/openssl_error.h"

namespace quorl::tls {
namespace {

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE on a connection the peer has
// reset. This one sends with MSG_NOSIGNAL so that a lost connection is an error, not a signal.
int fd_of(BIO* b) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b))); }

int bio_write(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    ssize_t n;
    do n = ::send(fd_of(b), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
    return static_cast<int>(n);
}

int bio_read(BIO* b, char* data, int len) {
    BIO_clear_retry_flags(b);
    ssize_t n;
    do n = ::recv(fd_of(b), data, static_cast<std::size_t>(len), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
    return static_cast<int>(n);
}

long bio_ctrl(BIO* b, int cmd, long, void* ptr) {
    switch (cmd) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_C_GET_FD:
            if (ptr) *static_cast<int*>(ptr) = fd_of(b);
            return fd_of(b);
        default:
            return 0;
    }
}

int bio_create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

BIO_METHOD* socket_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "quorl socket");
        if (m) {
            BIO_meth_set_write(m, bio_write);
            BIO_meth_set_read(m, bio_read);
            BIO_meth_set_ctrl(m, bio_ctrl);
            BIO_meth_set_create(m, bio_create);
        }
        return m;
    }();
    return method;
}

}  // namespace

Result<BlockingTlsClient> BlockingTlsClient::start(ClientConfigRef config, UniqueFd socket, const ServerName& name) {
    auto ssl = new_client_ssl(*config, name);
    if (!ssl) return std::move(ssl).take_error();
    BIO_METHOD* method = socket_method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) return fail(ossl::take_error_text("cannot create the socket channel"));
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket.get())));
    SSL_set_bio(ssl->get(), bio, bio);  // the connection owns the channel from here on
    return BlockingTlsClient(std::move(config), std::move(socket), std::move(*ssl));
}

std::string BlockingTlsClient::failure_text(int ret, int saved_errno) const {
    if (auto refused = refusal()) {
        ossl::clear_errors();
        return *refused;
    }
    switch (SSL_get_error(ssl_.get(), ret)) {
        case SSL_ERROR_ZERO_RETURN:
            ossl::clear_errors();
            return "connection closed by the server";
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            ossl::clear_errors();
            return "operation timed out";
        case SSL_ERROR_SYSCALL:
            if (ERR_peek_error() == 0) return saved_errno != 0 ? std::system_category().message(saved_errno) : "connection closed";
            return ossl::take_error_text("TLS failure");
        default:
            return ossl::take_error_text("TLS failure");
    }
}

Status BlockingTlsClient::handshake() {
    ossl::clear_errors();
    errno = 0;
    const int ret = SSL_do_handshake(ssl_.get());
    if (ret == 1) return {};
    return fail(failure_text(ret, errno));
}

Status BlockingTlsClient::write_all(ByteView data) {
    if (!SSL_is_init_finished(ssl_.get())) {
        if (auto st = handshake(); !st) return st;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ossl::clear_errors();
        errno = 0;
        std::size_t written = 0;
        const int ret = SSL_write_ex(ssl_.get(), data.data() + done, data.size() - done, &written);
        if (ret != 1) return fail(failure_text(ret, errno));
        done += written;
    }
    return {};
}

Result<std::size_t> BlockingTlsClient::read_some(std::span<std::uint8_t> buffer) {
    ossl::clear_errors();
    errno = 0;
    std::size_t got = 0;
    const int ret = SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &got);
    if (ret == 1) return got;
    if (SSL_get_error(ssl_.get(), ret) == SSL_ERROR_ZERO_RETURN) {
        ossl::clear_errors();
        return std::size_t{0};
    }
    return fail(failure_text(ret, errno));
}

}  // namespace quorl::tls
