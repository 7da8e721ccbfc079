// The events of one window's documents: who listens to what, and the open request of each
// listening document through which its events go out (internal to the shell).
//
// A document keeps one request open; events for it wait in its queue until that request is
// there, and then all go out as its answer, after which the document asks again. A request that
// the engine abandons unanswered means its document is gone: its listeners are forgotten.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace quorl::shell {

class PageEvents {
public:
    // Sends the JSON array of [event, payload JSON text] pairs as the answer of an open request.
    using Sender = std::function<void(std::string body)>;

    // Events that wait for a document that does not ask for them; beyond this it is dropped.
    static constexpr std::size_t kMaxQueued = 1000;

    void add_listener(const std::string& token, const std::string& origin, const std::string& event,
                      std::uint64_t handler);
    void remove_listener(const std::string& token, const std::string& event, std::uint64_t handler);

    // The document `token` of `origin` asks for its events. False (and `send` unused) for a
    // document that listens to nothing or that belongs to another origin. Returns the request's id
    // for `abandoned` in `id`.
    bool poll(const std::string& token, const std::string& origin, Sender send, std::uint64_t& id);
    // The engine dropped the open request `id` of `token` unanswered: the document is gone.
    void abandoned(const std::string& token, std::uint64_t id);

    // Sends the event to every document that listens to it.
    void deliver(const std::string& event, const std::string& payload_json);

    bool knows(const std::string& token) const { return docs_.count(token) > 0; }

private:
    struct Doc {
        std::string origin;
        std::set<std::pair<std::string, std::uint64_t>> handlers;
        std::deque<std::pair<std::string, std::string>> queued;
        Sender pending;
        std::uint64_t pending_id = 0;
    };
    void flush(Doc& doc);

    std::map<std::string, Doc> docs_;
    std::uint64_t next_id_ = 0;
};

}  // namespace quorl::shell
