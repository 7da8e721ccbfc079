#include "platform/shell/page_channel.h"

#include <QBuffer>
#include <QMap>
#include <QWidget>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "core/json_text.h"
#include "platform/shell/call_limits.h"
#include "platform/shell/internal.h"
#include "platform/shell/web_window.h"

namespace quorl::shell {
namespace {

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

std::string header(const QMap<QByteArray, QByteArray>& headers, const char* name) {
    auto it = headers.find(QByteArray(name));
    return it == headers.end() ? std::string() : it.value().toStdString();
}

std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// "index/count" of a call's part.
std::optional<std::pair<int, int>> part_of(const std::string& text) {
    auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto index = number(text.substr(0, slash));
    auto count = number(text.substr(slash + 1));
    if (!index || !count || *count == 0 || *count > 64 || *index >= *count) return std::nullopt;
    return std::pair{int(*index), int(*count)};
}

std::optional<std::string> unbase64(const std::string& text) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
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
    const QUrl url = job->requestUrl();
    if (origin.empty() || job->requestMethod() != "POST" || url.host() != kLocalHost) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path();
    if (path == "/call") return call(job, origin);
    if (path == "/events") return events(job, origin);
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

void CallScheme::call(QWebEngineUrlRequestJob* job, const std::string& origin) {
    const auto headers = job->requestHeaders();
    const std::string token = header(headers, "X-Quorl-Doc");
    const std::string id = header(headers, "X-Quorl-Id");
    const std::string name = QUrl::fromPercentEncoding(QByteArray::fromStdString(header(headers, "X-Quorl-Call"))).toStdString();
    const auto size = number(header(headers, "X-Quorl-Size"));
    const auto part = part_of(header(headers, "X-Quorl-Part"));
    const bool is_bytes = header(headers, "X-Quorl-Kind") == "bytes";
    if (token.empty() || id.empty() || name.empty() || !size || !part) return send(job, failure_body("malformed call"));

    QPointer<QWebEngineUrlRequestJob> held(job);
    auto dispatch = [this, held, origin, token, name](bool bytes, std::uint64_t declared, const std::string& body) {
        auto pending = std::make_shared<PendingReply>([held](bool ok, std::string text) {
            if (held) send(held, (ok ? "1" : "0") + text);
        });
        IncomingCall incoming{token, origin, name, {}};
        window_.app().impl().handle_call(window_, std::move(incoming), CallPayload{bytes, declared, body},
                                         std::move(pending));
    };

    const auto same_call = [&](const Partial& p) { return p.origin == origin && p.token == token && p.id == id; };
    const auto [index, count] = *part;
    if (index == 0) {
        std::erase_if(partial_, same_call);
        // Judged by name and origin, then by size, before a byte of the arguments is read.
        const bool admitted = window_.app().authority().allows(window_.label(), origin_of_document(origin), name);
        if (!admitted || *size > kMaxCallArgsBytes) return dispatch(is_bytes, *size, {});
        auto body = unbase64(header(headers, "X-Quorl-Args"));
        if (!body || body->size() > *size) return send(job, failure_body("malformed call"));
        if (count == 1) return dispatch(is_bytes, *size, *body);
        if (partial_.size() >= kMaxPartial) partial_.pop_front();
        partial_.push_back(Partial{origin, token, id, name, is_bytes, *size, count, 1, std::move(*body)});
        return send(job, "+");
    }
    auto it = std::find_if(partial_.begin(), partial_.end(), same_call);
    if (it == partial_.end() || it->next != index || it->parts != count || it->name != name) {
        if (it != partial_.end()) partial_.erase(it);
        return send(job, failure_body("the parts of the call do not belong together"));
    }
    auto body = unbase64(header(headers, "X-Quorl-Args"));
    if (!body || it->body.size() + body->size() > it->size) {
        partial_.erase(it);
        return send(job, failure_body("malformed call"));
    }
    it->body += *body;
    if (++it->next < it->parts) return send(job, "+");
    Partial done = std::move(*it);
    partial_.erase(it);
    dispatch(done.is_bytes, done.size, done.body);
}

void CallScheme::events(QWebEngineUrlRequestJob* job, const std::string& origin) {
    const std::string token = header(job->requestHeaders(), "X-Quorl-Doc");
    QPointer<QWebEngineUrlRequestJob> held(job);
    std::uint64_t id = 0;
    bool open = window_.events().poll(token, origin, [held](std::string body) {
        if (held) send(held, body, "application/json");
    }, id);
    if (!open) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    WebWindow* window = &window_;
    QObject::connect(job, &QObject::destroyed, window->widget(), [window, token, id] {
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
