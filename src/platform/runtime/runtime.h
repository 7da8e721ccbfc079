// The shared task runtime: one io_context run by a few worker threads, created on first use and
// kept for the life of the process, plus a separate pool for blocking work (probes, listings,
// joins), so that blocking calls never occupy the workers that drive sockets and timers.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <future>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorl::runtime {

namespace asio = boost::asio;

// The shared io_context; its worker threads start on the first call.
asio::io_context& io();

// The pool for blocking work; started on the first call.
asio::thread_pool& blocking_pool();

// Starts a coroutine on the shared runtime and lets go of it at once (detached). An exception
// escaping the coroutine is a programming error and ends the process with a message.
void spawn(asio::awaitable<void> task);

// Runs f() on the blocking pool and resumes the awaiting coroutine with its result.
template <class F>
auto run_blocking(F f) -> asio::awaitable<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    // The awaiting coroutine resumes on its own executor when the pool's work completes.
    if constexpr (std::is_void_v<R>) {
        co_await asio::co_spawn(blocking_pool(), [f = std::move(f)]() mutable -> asio::awaitable<void> {
            f();
            co_return;
        }, asio::use_awaitable);
    } else {
        co_return co_await asio::co_spawn(blocking_pool(), [f = std::move(f)]() mutable -> asio::awaitable<R> {
            co_return f();
        }, asio::use_awaitable);
    }
}

// Runs a coroutine to completion from a plain thread (tests, blocking callers) and returns its
// value. Never call it from a runtime worker thread.
template <class T>
T block_on(asio::awaitable<T> task) {
    std::promise<T> done;
    auto fut = done.get_future();
    asio::co_spawn(io(), std::move(task), [&done](std::exception_ptr e, auto... value) {
        if (e) done.set_exception(e);
        else if constexpr (sizeof...(value) == 0) done.set_value();
        else done.set_value(std::move(value)...);
    });
    return fut.get();
}

}  // namespace quorl::runtime
