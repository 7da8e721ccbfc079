// The connections a loopback server holds open, up to a cap. They are held weakly: a connection
// belongs to its own tasks and goes with the last of them, and its place with it. Closing admits
// none after and ends every connection still open, each on its own executor.
//
// A Connection has get_executor(), the strand its steps run on, and abort(), which ends it there.
#pragma once

#include <boost/asio/post.hpp>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace quorl::runtime {

// Ends `c` on its own strand, where abort() never overlaps the connection's steps.
template <class Connection>
void end_on_its_strand(std::shared_ptr<Connection> c) {
    const auto ex = c->get_executor();
    boost::asio::post(ex, [c = std::move(c)] { c->abort(); });
}

template <class Connection>
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::size_t cap) : cap_(cap) {}

    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    // Counts `c` among the open connections: false once closed or while they are at the cap.
    bool admit(const std::shared_ptr<Connection>& c) {
        std::lock_guard l(mu_);
        std::erase_if(open_, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
        if (closed_ || open_.size() >= cap_) return false;
        open_.push_back(c);
        return true;
    }

    // How many of them are still there.
    std::size_t count() {
        std::lock_guard l(mu_);
        return static_cast<std::size_t>(
            std::count_if(open_.begin(), open_.end(), [](const std::weak_ptr<Connection>& w) { return !w.expired(); }));
    }

    bool is_closed() {
        std::lock_guard l(mu_);
        return closed_;
    }

    // Admits no more and ends every open connection, each on its own strand. Safe to call more
    // than once.
    void close() {
        std::vector<std::weak_ptr<Connection>> ending;
        {
            std::lock_guard l(mu_);
            closed_ = true;
            ending.swap(open_);
        }
        for (const auto& weak : ending) {
            if (auto c = weak.lock()) end_on_its_strand(std::move(c));
        }
    }

private:
    const std::size_t cap_;
    std::mutex mu_;
    bool closed_ = false;
    std::vector<std::weak_ptr<Connection>> open_;
};

}  // namespace quorl::runtime
