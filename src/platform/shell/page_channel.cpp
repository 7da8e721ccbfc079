#include "platform/shell/page_channel.h"

#include <QBuffer>
#include <QMap>
#include <QWidget>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "core/json_text.h"
#include "platform/shell/call_address.h"
#include "platform/shell/call_limits.h"
#include "platform/shell/internal.h"
#include "platform/shell/web_window.h"

namespace quorl::shell {
namespace {

// Room in a call's request for the headers the engine sets itself (Origin, Referer, User-Agent,
// Accept, ...) beside the arguments.
constexpr std::uint64_t kOtherHeadersBytes = 64u << 10;

void send(QWebEngineUrlRequestJob* job, const std::string& body, const char* type = "text/plain;charset=utf-8") {
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    job->reply(type, buffer);
}

std::string failure_body(const std::string& text) {
    return "0" + to_compact_json(text);
}

// The origin of the document that made the request, as the engine reports it, as the URL of a
// document of it; empty when the engine names none (the window's own loads) or an opaque one.
std::string origin_of(QWebEngineUrlRequestJob* job) {
    const QUrl initiator = job->initiator();
    if (!initiator.isValid() || initiator.isEmpty() || initiator.host().isEmpty()) return {};
    return origin_page(initiator);
}

// A document with an origin of no host (it names itself "null"): a sandboxed frame, a data: frame.
bool is_opaque(const QUrl& initiator) {
    return initiator.isValid() && !initiator.isEmpty() && initiator.host().isEmpty();
}

std::string query_of(const QUrl& url) { return url.query(QUrl::FullyEncoded).toStdString(); }

// What the engine's request holds in all its headers, counted without copying any of them (the
// map shares the engine's own).
std::uint64_t headers_size(const QMap<QByteArray, QByteArray>& headers) {
    std::uint64_t size = 0;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) size += it.key().size() + it.value().size();
    return size;
}

std::optional<std::string> unbase64(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

}  // namespace

void register_schemes() {
    // The start page: an origin of its own, secure. Pages of other origins cannot load it: the
    // handler serves only the window's own loads and the start page's documents.
    QWebEngineUrlScheme local(kLocalScheme);
    local.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    local.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    local.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(local);
    // The calls: reachable from every document (the program judges each by its origin), whatever
    // the page's content security policy says.
    QWebEngineUrlScheme calls(kCallScheme);
    calls.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    calls.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    calls.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                   QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(calls);
}

void CallScheme::requestStarted(QWebEngineUrlRequestJob* job) {
    const std::string origin = origin_of(job);
    const bool opaque = is_opaque(job->initiator());
    const QUrl url = job->requestUrl();
    // Only documents call: the window's own loads name no initiator.
    if ((origin.empty() && !opaque) || job->requestMethod() != "POST" || url.host() != kLocalHost) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path();
    if (path == "/call") return call(job, query_of(url), origin);
    if (path == "/events") return events(job, query_of(url), origin);
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

void CallScheme::call(QWebEngineUrlRequestJob* job, const std::string& query, const std::string& origin) {
    auto address = parse_call_address(query);
    if (!address) return send(job, failure_body("malformed call"));
    const std::string& name = address->name;
    // Judged by the calling document and the name before anything else of the request is read:
    // a document that may not make the call, or any call (an opaque one: no origin), costs the
    // program this lookup, whatever its request holds.
    const PageOrigin caller = origin.empty() ? PageOrigin{} : origin_of_document(origin);
    if (auto admitted = admit_caller(window_.app().authority(), window_.label(), name, caller); !admitted)
        return send(job, failure_body(admitted.error()));

    QPointer<QWebEngineUrlRequestJob> held(job);
    auto dispatch = [this, held, origin, token = address->token, name](bool bytes, std::uint64_t declared,
                                                                      const std::string& body) {
        auto pending = std::make_shared<PendingReply>([held](bool ok, std::string text) {
            if (held) send(held, (ok ? "1" : "0") + text);
        });
        IncomingCall incoming{token, origin, name, {}};
        window_.app().impl().handle_call(window_, std::move(incoming), CallPayload{bytes, declared, body},
                                         std::move(pending));
    };
    // Over the bound: refused by its size, unread (the channel leaves the arguments out).
    if (address->size > kMaxCallArgsBytes) return dispatch(address->is_bytes, address->size, {});

    // The headers are the engine's, shared; a request holding more than one part's arguments and
    // the few headers the engine sets is refused before any of them is read.
    const auto headers = job->requestHeaders();
    const std::uint64_t args_length = part_args_length(*address);
    if (headers_size(headers) > args_length + kOtherHeadersBytes) return send(job, failure_body("malformed call"));
    const QByteArray args = headers.value(QByteArrayLiteral("X-Quorl-Args"));
    auto body = std::uint64_t(args.size()) == args_length ? unbase64(args) : std::nullopt;

    const std::string& token = address->token;
    const std::string& id = address->id;
    const auto same_call = [&](const Partial& p) { return p.origin == origin && p.token == token && p.id == id; };
    if (address->part == 0) {
        std::erase_if(partial_, same_call);
        if (!body) return send(job, failure_body("malformed call"));
        if (address->parts == 1) return dispatch(address->is_bytes, address->size, *body);
        if (partial_.size() >= kMaxPartial) partial_.pop_front();
        partial_.push_back(Partial{origin, token, id, name, address->is_bytes, address->size, address->parts, 1,
                                   std::move(*body)});
        return send(job, "+");
    }
    auto it = std::find_if(partial_.begin(), partial_.end(), same_call);
    if (it == partial_.end() || it->next != address->part || it->parts != address->parts || it->name != name ||
        it->size != address->size) {
        if (it != partial_.end()) partial_.erase(it);
        return send(job, failure_body("the parts of the call do not belong together"));
    }
    if (!body) {
        partial_.erase(it);
        return send(job, failure_body("malformed call"));
    }
    it->body += *body;
    if (++it->next < it->parts) return send(job, "+");
    Partial done = std::move(*it);
    partial_.erase(it);
    dispatch(done.is_bytes, done.size, done.body);
}

void CallScheme::events(QWebEngineUrlRequestJob* job, const std::string& query, const std::string& origin) {
    const auto token = parse_events_address(query);
    QPointer<QWebEngineUrlRequestJob> held(job);
    std::uint64_t id = 0;
    // An opaque document listens to nothing: it may not call core:event|listen.
    const bool open = token && !origin.empty() && window_.events().poll(*token, origin, [held](std::string body) {
        if (held) send(held, body, "application/json");
    }, id);
    if (!open) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    WebWindow* window = &window_;
    QObject::connect(job, &QObject::destroyed, window->widget(), [window, token = *token, id] {
        window->events().abandoned(token, id);
    });
}

void AssetScheme::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const std::string origin = origin_of(job);
    // The window's own loads name no initiator; the start page's documents load their assets.
    const bool ours = origin.empty() || origin == std::string(kLocalScheme) + "://" + kLocalHost + "/";
    if (!ours || url.host() != kLocalHost || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    std::string path = url.path().toStdString();
    if (path.empty() || path == "/") path = "/index.html";
    const Asset* asset = find_asset(window_.app().context().frontend, path);
    auto body = asset ? asset_body(*asset) : Result<std::string>(fail("not found"));
    if (!body) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    send(job, body.value(), std::string(asset->mime).c_str());
}

}  // namespace quorl::shell
