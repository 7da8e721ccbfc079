// Render nodes scripted by a unit test: the list it sets, or the failure it sets.
#pragma once

#include <utility>

#include "platform/vaenc/h264_encoder.h"

namespace quorl::vaenc {

class FakeRenderNodes : public RenderNodeSource {
public:
    explicit FakeRenderNodes(std::vector<RenderNode> nodes = {}) : nodes_(std::move(nodes)) {}

    void set_failure(std::string text) { failure_ = std::move(text); }

    Result<std::vector<RenderNode>> render_nodes() override {
        if (failure_) return fail(*failure_);
        return nodes_;
    }

private:
    std::vector<RenderNode> nodes_;
    std::optional<std::string> failure_;
};

}  // namespace quorl::vaenc
