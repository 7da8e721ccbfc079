// The program's side of the pages' channel (channel.js): the call scheme "quorl-ipc", where
// documents send their calls and keep open the request for their events, and the "quorl" scheme
// that serves the compiled-in start page and its assets (internal to the shell).
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <cstdint>
#include <deque>
#include <string>

namespace quorl::shell {

class WebWindow;

inline constexpr const char* kLocalScheme = "quorl";
inline constexpr const char* kCallScheme = "quorl-ipc";
inline constexpr const char* kLocalHost = "localhost";

// Registers both schemes with the engine: before the application object exists.
void register_schemes();

// Every request is judged by the origin of the document that made it, as the engine reports it
// (the request's initiator), never by what the request says, and by its address (call_address.h)
// before anything else of it is read. Only POST requests of documents reach the calls; a
// navigation, a GET, a frame's src, is refused.
class CallScheme : public QWebEngineUrlSchemeHandler {
public:
    explicit CallScheme(WebWindow& window) : window_(window) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    // A call whose arguments come in several requests.
    struct Partial {
        std::string origin, token, id, name;
        bool is_bytes = false;
        std::uint64_t size = 0;
        unsigned parts = 0, next = 0;
        std::string body;
    };
    static constexpr std::size_t kMaxPartial = 4;  // unfinished large calls kept at a time

    // `origin` is empty for an opaque document.
    void call(QWebEngineUrlRequestJob* job, const std::string& query, const std::string& origin);
    void events(QWebEngineUrlRequestJob* job, const std::string& query, const std::string& origin);

    WebWindow& window_;
    std::deque<Partial> partial_;
};

// The start page and its assets, for the window's own loads and the start page's documents.
class AssetScheme : public QWebEngineUrlSchemeHandler {
public:
    explicit AssetScheme(WebWindow& window) : window_(window) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    WebWindow& window_;
};

}  // namespace quorl::shell
