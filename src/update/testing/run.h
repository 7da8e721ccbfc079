// Running update coroutines to completion from a test's thread.
#pragma once

#include <optional>

#include "platform/runtime/runtime.h"

namespace quorl::update::testing {

// block_on for results that have no default value (Boost's co_spawn needs one).
template <class T>
T run(boost::asio::awaitable<T> task) {
    auto wrapped = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
        co_return co_await std::move(t);
    };
    return std::move(*runtime::block_on(wrapped(std::move(task))));
}

}  // namespace quorl::update::testing
