// A connection for the registry's and the admission's tests: on a strand of its own, it tells
// when and where it was ended.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <chrono>
#include <future>

#include "platform/runtime/runtime.h"

namespace quorl::runtime {

struct FakeConnection {
    using Strand = asio::strand<asio::io_context::executor_type>;

    FakeConnection() : strand(asio::make_strand(io())), ended(ending.get_future()) {}

    Strand get_executor() const { return strand; }
    void abort() {
        ++aborts;
        ending.set_value(strand.running_in_this_thread());
    }

    // True when it was ended on its own strand; fails the test when it never was.
    bool ended_on_its_strand() {
        if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the connection was not ended";
            return false;
        }
        return ended.get();
    }

    Strand strand;
    std::promise<bool> ending;
    std::future<bool> ended;
    int aborts = 0;
};

}  // namespace quorl::runtime
