// The shared task runtime: one io_context run by a few worker threads, created on first use and
// kept for the life of the process, plus a separate pool for blocking work (probes, listings,
// joins), so that blocking calls never occupy the workers that drive sockets and timers.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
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

// The same on a given executor (a strand of the shared io_context, for a task whose operations
// and timers must never run at the same time).
void spawn(const asio::any_io_executor& ex, asio::awaitable<void> task);

namespace detail {
template <class R>
struct CompletionOf { using type = void(R); };
template <>
struct CompletionOf<void> { using type = void(); };

// co_spawn hands a task's value to its completion handler beside a default one for the failure
// case; carried in an optional, a value needs no default of its own (Result<T> has none).
template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> task) {
    co_return co_await std::move(task);
}
}  // namespace detail

// Runs f() on the blocking pool and resumes the awaiting coroutine with its result on the
// coroutine's own executor. This is a plain function returning an awaitable, not a coroutine:
// g++ 12 destroys by-value coroutine parameters built from temporaries twice, and callers pass
// capturing lambdas here all the time.
template <class F>
auto run_blocking(F f) {
    using R = std::invoke_result_t<F>;
    using Signature = typename detail::CompletionOf<R>::type;
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(
        [](auto handler, F fn) {
            asio::post(blocking_pool(), [handler = std::move(handler), fn = std::move(fn)]() mutable {
                auto resume_on = asio::get_associated_executor(handler);
                if constexpr (std::is_void_v<R>) {
                    fn();
                    asio::post(resume_on, std::move(handler));
                } else {
                    asio::post(resume_on, [handler = std::move(handler), value = fn()]() mutable {
                        std::move(handler)(std::move(value));
                    });
                }
            });
        },
        asio::use_awaitable, std::move(f));
}

// Runs a coroutine to completion from a plain thread (tests, blocking callers) and returns its
// value, which need not have a default. Never call it from a runtime worker thread.
template <class T>
T block_on(asio::awaitable<T> task) {
    std::promise<T> done;
    auto fut = done.get_future();
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(io(), std::move(task), [&done](std::exception_ptr e) {
            if (e) done.set_exception(e);
            else done.set_value();
        });
    } else {
        auto finish = [&done](std::exception_ptr e, std::optional<T> value) {
            if (e) done.set_exception(e);
            else done.set_value(std::move(*value));
        };
        asio::co_spawn(io(), detail::as_optional(std::move(task)), std::move(finish));
    }
    return fut.get();
}

}  // namespace quorl::runtime
