// An audio server held in memory, for unit tests of the code that captures sound: the test
// decides whether the server answers, feeds the sound a capture reads and breaks captures.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/audio/audio_system.h"

namespace quorl::audio {

class FakeAudioSystem : public AudioSystem {
public:
    void set_server_answers(bool answers) {
        std::lock_guard l(s_->mu);
        s_->answers = answers;
    }
    // The next captures fail to start with this text (none: they start).
    void set_start_failure(std::optional<std::string> text) {
        std::lock_guard l(s_->mu);
        s_->start_failure = std::move(text);
    }
    // Sound for the running capture (or the next one) to read.
    void feed(const std::vector<std::uint8_t>& bytes) {
        std::lock_guard l(s_->mu);
        s_->pending.insert(s_->pending.end(), bytes.begin(), bytes.end());
        s_->cv.notify_all();
    }
    // The running capture (or the next one) breaks with this text once it has read what was fed
    // before.
    void break_capture(std::string text) {
        std::lock_guard l(s_->mu);
        s_->failure = std::move(text);
        s_->cv.notify_all();
    }

    std::vector<LoopbackTarget> started() {
        std::lock_guard l(s_->mu);
        return s_->started;
    }
    int open_captures() {
        std::lock_guard l(s_->mu);
        return s_->open;
    }
    int probes() {
        std::lock_guard l(s_->mu);
        return s_->probes;
    }
    bool server_answers(std::chrono::milliseconds) override {
        std::lock_guard l(s_->mu);
        ++s_->probes;
        return s_->answers;
    }

    Result<std::unique_ptr<LoopbackCapture>> start_loopback(LoopbackTarget target) override {
        std::lock_guard l(s_->mu);
        s_->started.push_back(target);
        if (s_->start_failure) return fail(*s_->start_failure);
        ++s_->open;
        return std::unique_ptr<LoopbackCapture>(new Capture(s_));
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool answers = true;
        std::optional<std::string> start_failure;
        std::vector<std::uint8_t> pending;
        std::optional<std::string> failure;
        std::vector<LoopbackTarget> started;
        int open = 0;
        int probes = 0;
    };

    class Capture : public LoopbackCapture {
    public:
        explicit Capture(std::shared_ptr<State> s) : s_(std::move(s)) {}
        ~Capture() override {
            std::lock_guard l(s_->mu);
            --s_->open;
            s_->cv.notify_all();
        }
        Status read(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout) override {
            std::unique_lock l(s_->mu);
            s_->cv.wait_for(l, timeout, [this] { return !s_->pending.empty() || s_->failure.has_value(); });
            if (!s_->pending.empty()) {
                out.insert(out.end(), s_->pending.begin(), s_->pending.end());
                s_->pending.clear();
                return {};
            }
            if (s_->failure) return fail(*s_->failure);
            return {};
        }

    private:
        std::shared_ptr<State> s_;
    };

    std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace quorl::audio
