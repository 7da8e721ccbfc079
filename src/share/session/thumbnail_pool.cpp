/*
 * Makes thumbnails on a bounded set of worker threads that share one job queue. add appends a job
 * under the mutex and starts another thread only while threads are fewer than both the jobs and
 * the limit. Each worker opens its own desktop connection and then claims jobs in order by
 * advancing next_. finish sets closed_, wakes every worker, joins them and only then reads the
 * jobs, because workers write into those jobs until they are joined.
 */
#include "share/session/thumbnail_pool.h"

#include <system_error>

#include "share/session/thumbnail.h"

namespace quorl::share {

ThumbnailPool::ThumbnailPool(const desktop::DesktopOpener& open, std::size_t max_threads)
    : open_(open), max_threads_(max_threads) {}

ThumbnailPool::~ThumbnailPool() {
    std::vector<ShareSource> ignored;
    finish(ignored);
}

void ThumbnailPool::add(ShareSource source) {
    std::lock_guard lock(mu_);
    jobs_.push_back({std::move(source)});
    // After one start failure no further thread is tried; jobs added later are still taken by the
    // threads already running.
    if (threads_.size() < jobs_.size() && threads_.size() < max_threads_ && !start_failed_) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            start_failed_ = true;
        }
    }
    more_.notify_one();
}

bool ThumbnailPool::finish(std::vector<ShareSource>& out) {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    more_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    // Sources no thread took (none could start) keep no thumbnail.
    for (auto& job : jobs_)
        if (job.done || threads_.empty()) out.push_back(std::move(job.source));
    jobs_.clear();
    return !start_failed_;
}

void ThumbnailPool::run() {
    // A connection that cannot be opened leaves the thumbnails of this thread's sources null.
    std::unique_ptr<desktop::Desktop> desktop;
    try {
        if (auto d = open_()) desktop = std::move(d).value();
    } catch (...) {
    }
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mu_);
            more_.wait(lock, [this] { return next_ < jobs_.size() || closed_; });
            // A worker leaves only once closed_ is set and every job has been claimed, so jobs
            // queued before finish are all handled.
            if (next_ == jobs_.size()) return;
            // The pointer is used outside the lock; it stays valid because push_back on a deque
            // keeps references, and next_ hands each job to one worker only.
            job = &jobs_[next_++];
        }
        try {
            if (desktop) grab_thumbnail(job->source, *desktop);
            // A job with no connection is still marked done and comes back without a thumbnail; an
            // exception leaves done false, and finish drops that source.
            job->done = true;
        } catch (...) {
            // The source is left out.
        }
    }
}

}  // namespace quorl::share
