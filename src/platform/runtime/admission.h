// Two-stage admission for a loopback server that every local user can reach but only its own
// client may use. A connection first waits outside the server's places, among a bounded crowd,
// until it has shown the server's secret; only then does it take one of the places. A full crowd
// ends its oldest member for a newcomer: refusing the newcomer instead would let anyone who holds
// that many silent connections shut the own client out, while ending the oldest leaves him only
// the moment between the client's connect and its first bytes, which it sends at once. How long a
// connection may wait is the server's own deadline.
//
// Connections are held weakly, as in ConnectionRegistry: each goes with its last task, and its
// place (in the crowd or among the places) with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/runtime/connection_registry.h"

namespace quorl::runtime {

template <class Connection>
class Admission {
public:
    // `places`: connections served at once; `crowd`: connections waiting at once.
    Admission(std::size_t places, std::size_t crowd) : open_(places), crowd_(crowd) {}

    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // Counts a newly accepted `c` among the waiting, ending the oldest of them (on its own strand)
    // when the crowd is full. False once closed: then `c` is not counted.
    bool wait(const std::shared_ptr<Connection>& c) {
        std::shared_ptr<Connection> oldest;
        {
            std::lock_guard l(mu_);
            if (open_.is_closed()) return false;
            std::erase_if(waiting_, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
            if (!waiting_.empty() && waiting_.size() >= crowd_) {
                oldest = waiting_.front().lock();
                waiting_.pop_front();
            }
            waiting_.push_back(c);
        }
        if (oldest) end_on_its_strand(std::move(oldest));
        return true;
    }

    // Moves a waiting `c` that has shown the secret into the places: false when they are all
    // taken, once closed, or when `c` was ended for waiting among too many.
    bool enter(const std::shared_ptr<Connection>& c) {
        std::lock_guard l(mu_);
        const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                     [&](const std::weak_ptr<Connection>& w) { return w.lock() == c; });
        if (it == waiting_.end() || !open_.admit(c)) return false;
        waiting_.erase(it);
        return true;
    }

    // How many connections hold places now.
    std::size_t open_count() { return open_.count(); }

    bool is_closed() { return open_.is_closed(); }

    // Admits no more and ends every connection, waiting or open, each on its own strand. The
    // places close first: wait() asks them under the crowd's lock, so no connection joins the
    // crowd after it has been emptied here. Safe to call more than once.
    void close() {
        open_.close();
        std::deque<std::weak_ptr<Connection>> ending;
        {
            std::lock_guard l(mu_);
            ending.swap(waiting_);
        }
        for (const auto& weak : ending) {
            if (auto c = weak.lock()) end_on_its_strand(std::move(c));
        }
    }

private:
    ConnectionRegistry<Connection> open_;
    const std::size_t crowd_;
    std::mutex mu_;
    std::deque<std::weak_ptr<Connection>> waiting_;  // oldest first
};

}  // namespace quorl::runtime
