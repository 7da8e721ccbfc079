// A raw-input sink for unit tests: records pushed by the test are delivered in order by run().
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/input/raw_input.h"

namespace quorl::input {

class FakeRawInputSink final : public RawInputSink {
public:
    // Queues one record for delivery.
    void push(RawInput input) {
        std::lock_guard lock(mu_);
        queue_.push_back(input);
        cv_.notify_all();
    }

    void run(const std::function<void(const RawInput&)>& deliver) override {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopped and drained
            RawInput next = queue_.front();
            queue_.pop_front();
            lock.unlock();
            deliver(next);
            lock.lock();
        }
    }

    void stop() override {
        std::lock_guard lock(mu_);
        stopped_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<RawInput> queue_;
    bool stopped_ = false;
};

}  // namespace quorl::input
