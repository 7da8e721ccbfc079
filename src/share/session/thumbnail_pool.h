// The threads that make the share sources' thumbnails: a few at most, each with a connection of
// its own, taking the sources in the order they are listed while the listing goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.h"
#include "share/session/share_source.h"

namespace quorl::share {

class ThumbnailPool {
public:
    // At most `max_threads` threads, started one per source as the sources come, each opening its
    // connection with `open` as soon as it starts.
    ThumbnailPool(const desktop::DesktopOpener& open, std::size_t max_threads);
    ThumbnailPool(const ThumbnailPool&) = delete;
    ThumbnailPool& operator=(const ThumbnailPool&) = delete;
    ~ThumbnailPool();

    // One more source; its thumbnail is made in its turn.
    void add(ShareSource source);

    // Waits until every source has been handled and gives them back in the order added, less
    // those whose thumbnail failed with an exception. False when a thread could not be started
    // (the sources were still all handled by the threads that did start, if any did).
    bool finish(std::vector<ShareSource>& out);

private:
    struct Job {
        ShareSource source;
        bool done = false;
    };
    void run();

    const desktop::DesktopOpener& open_;
    const std::size_t max_threads_;
    std::mutex mu_;
    std::condition_variable more_;
    std::deque<Job> jobs_;  // references stay valid as jobs are added
    std::size_t next_ = 0;
    bool closed_ = false;
    bool start_failed_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quorl::share
