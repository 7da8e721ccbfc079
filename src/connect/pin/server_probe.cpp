#include <memory>
#include <optional>
#include <vector>

#include "core/text.h"
#include "connect/pin/capture.h"
#include "connect/pin/der.h"
#include "connect/pin/pins.h"
#include "connect/pin/root_verifier.h"
#include "connect/pin/server_probe.h"
#include "platform/tls/blocking_tls.h"
#include "platform/tls/client_config.h"
#include "platform/tls/server_name.h"
#include "platform/tls/socket.h"

namespace quorl::pin {
namespace {

// Reads the reply until the server ends it, a read fails (time-out, a close without a closing
// alert, ...) or the limit is reached; whatever arrived by then is the reply.
std::string read_reply(tls::BlockingTlsClient& client) {
    std::vector<std::uint8_t> buffer(kProbeReplyLimit);
    std::size_t got = 0;
    while (got < buffer.size()) {
        auto n = client.read_some(std::span(buffer.data() + got, buffer.size() - got));
        if (!n || *n == 0) break;
        got += *n;
    }
    return std::string(reinterpret_cast<const char*>(buffer.data()), got);
}

}  // namespace

Result<ProbeReport> run_server_probe(std::string_view url, bool pinned) {
    std::optional<PinList> pins;
    if (pinned) pins = load_pins();
    const auto started = std::chrono::steady_clock::now();

    auto target = probe_target(url);
    if (!target) return std::move(target).take_error();

    auto address = tls::resolve_first(target->host, target->port);
    if (!address) return fail("Адрес не найден: " + address.error());
    if (!address->has_value()) return fail("Адрес не найден");

    auto socket = tls::connect_with_timeout(**address, kProbeConnectLimit);
    if (!socket) return fail("Сервер недоступен: " + socket.error());
    (void)tls::set_receive_timeout(socket->get(), kProbeReceiveTimeout);

    // Pinned endpoints: any certificate passes the handshake and the pin decides below.
    // Others: the chain check runs in the handshake and a refusal is remembered, not hidden.
    auto capture = std::make_shared<Capture>(pins ? nullptr : root_verifier());
    auto config = tls::make_client_config(capture);
    if (!config) return std::move(config).take_error();
    auto name = tls::parse_server_name(target->host);
    if (!name) return fail("Неверное имя сервера");

    std::string reply;
    std::optional<std::string> write_error;
    {
        auto client = tls::BlockingTlsClient::start(*config, std::move(*socket), *name);
        if (!client) return std::move(client).take_error();
        const std::string request = probe_request(target->authority);
        Status written = client->write_all(as_bytes(request));  // the handshake happens here
        if (written) reply = read_reply(*client);
        else write_error = written.error();
    }  // the connection and socket go here, without a closing alert

    auto cert = capture->take_cert();
    if (!cert) return fail("Сервер не прислал сертификат");
    // A refused chain aborts the handshake on purpose: the probe goes on to report the key.
    if (!capture->rejected() && write_error) return fail("TLS: " + *write_error);
    auto spki = spki_of_cert(*cert);
    if (!spki) return fail("Не удалось разобрать сертификат");

    ProbeReport report;
    report.pin = pin_of_spki(*spki);
    const std::string text = utf8_lossy(reply);
    if (pins) {
        report.trusted = false;
        for (const auto& p : *pins)
            if (p == report.pin) report.trusted = true;
    } else {
        report.trusted = !capture->rejected();
    }
    report.api = report.trusted && reply_is_api(text);
    report.latency_ms = latency_ms_of(std::chrono::steady_clock::now() - started);
    return report;
}

}  // namespace quorl::pin
