/*
 * Creates the shared io_context and its detached worker threads on first use, plus a blocking pool
 * of sixteen threads. The spawn helpers start detached coroutines and abort the process on any
 * escaping exception.
 */
#include "platform/runtime/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace quorl::runtime {
namespace {

struct Shared {
    asio::io_context ctx;
    // The work guard keeps run() from returning while nothing is queued, so the workers wait
    // rather than exit.
    asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
    std::vector<std::thread> workers;

    Shared() {
        // Between two and eight workers: a one-core machine, or one reporting 0, gets 2, and a
        // 32-core machine gets 8.
        unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        for (unsigned i = 0; i < n; ++i) {
            workers.emplace_back([this] {
                pthread_setname_np(pthread_self(), "quorl-rt");
                ctx.run();
            });
            workers.back().detach();  // they serve until the process ends
        }
    }
};

Shared& shared() {
    // Leaked on purpose: detached workers may still run while static destructors do.
    static Shared* s = new Shared();
    return *s;
}

}  // namespace

asio::io_context& io() { return shared().ctx; }

asio::thread_pool& blocking_pool() {
    static auto* pool = new asio::thread_pool(16);
    return *pool;
}

void spawn(asio::awaitable<void> task) { spawn(io().get_executor(), std::move(task)); }

void spawn(const asio::any_io_executor& ex, asio::awaitable<void> task) {
    asio::co_spawn(ex, std::move(task), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "quorl: task failed: %s\n", ex.what());
        } catch (...) {
            std::fprintf(stderr, "quorl: task failed\n");
        }
        std::abort();
    });
}

}  // namespace quorl::runtime
