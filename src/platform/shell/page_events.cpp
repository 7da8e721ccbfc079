/*
 * Stores, for each document token, its origin, the (event, handler) pairs it listens to, its
 * queued events and at most one open request. add_listener creates the entry. poll attaches a
 * request and flushes anything queued. deliver queues an event for each listening document and
 * flushes it at once where a request is open, so each request is answered once. A document is
 * dropped when its last listener goes, when its open request is abandoned, or when its queue
 * overflows.
 */
#include "platform/shell/page_events.h"

#include <algorithm>

#include "core/json_text.h"

namespace quorl::shell {

void PageEvents::add_listener(const std::string& token, const std::string& origin, const std::string& event,
                              std::uint64_t handler) {
    auto it = docs_.find(token);
    // A name already taken by a document of another origin stays with that document.
    if (it != docs_.end() && it->second.origin != origin) return;
    Doc& doc = docs_[token];
    doc.origin = origin;
    doc.handlers.emplace(event, handler);
}

void PageEvents::remove_listener(const std::string& token, const std::string& event, std::uint64_t handler) {
    auto it = docs_.find(token);
    if (it == docs_.end()) return;
    it->second.handlers.erase({event, handler});
    if (it->second.handlers.empty()) {
        // An open request is answered with an empty array before the entry goes, so the page is
        // not left waiting.
        if (it->second.pending) it->second.pending("[]");
        docs_.erase(it);
    }
}

bool PageEvents::poll(const std::string& token, const std::string& origin, Sender send, std::uint64_t& id) {
    auto it = docs_.find(token);
    if (it == docs_.end() || it->second.origin != origin) return false;
    Doc& doc = it->second;
    // A second open request replaces the first, which is answered empty.
    if (doc.pending) std::exchange(doc.pending, nullptr)("[]");
    doc.pending = std::move(send);
    // Ids start at 1 and rise across all documents, so an abandon of an older request for the same
    // token finds a different pending_id and does nothing.
    doc.pending_id = id = ++next_id_;
    if (!doc.queued.empty()) flush(doc);
    return true;
}

void PageEvents::abandoned(const std::string& token, std::uint64_t id) {
    auto it = docs_.find(token);
    // The entry is forgotten only while that request is still the open one; after it has been
    // answered or replaced, nothing happens.
    if (it != docs_.end() && it->second.pending && it->second.pending_id == id) docs_.erase(it);
}

void PageEvents::flush(Doc& doc) {
    json out = json::array();
    for (auto& [event, payload] : doc.queued) out.push_back(json::array({event, payload}));
    doc.queued.clear();
    std::exchange(doc.pending, nullptr)(to_compact_json(out));
}

void PageEvents::deliver(const std::string& event, const std::string& payload_json) {
    for (auto it = docs_.begin(); it != docs_.end();) {
        Doc& doc = it->second;
        bool wants = std::any_of(doc.handlers.begin(), doc.handlers.end(),
                                 [&](const auto& h) { return h.first == event; });
        if (wants) {
            // When the queue already holds 1000 events and request answers, the 1001st event
            // erases the whole entry, listeners included.
            if (doc.queued.size() >= kMaxQueued) {
                // A document that has not asked for this many events is not reading them.
                it = docs_.erase(it);
                continue;
            }
            doc.queued.emplace_back(event, payload_json);
            // With a request open, the queue goes out at once, usually holding only this event.
            if (doc.pending) flush(doc);
        }
        ++it;
    }
}

}  // namespace quorl::shell
