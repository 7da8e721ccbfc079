/*
 * Checks audio::captures_stream against a fake process table. A target pid, a mode and the
 * stream's process, which may be absent, decide whether a stream is captured. The cases show that
 * include_tree takes only the target and its descendants, and that exclude_tree takes everything
 * else, including streams with no process or a vanished one. Target 0 matches no tree in either
 * mode.
 */
#include <gtest/gtest.h>

#include "platform/audio/audio_system.h"
#include "platform/proc/fake_process_source.h"

using namespace quorl;
using audio::LoopbackMode;

TEST(StreamSelection, TreesDecideAndStreamsWithoutAProcessAreForeign) {
    proc::FakeProcessSource procs;
    // Process 1 is the root, the chain 100 → 101 → 102 hangs under it, and 200 is a sibling of
    // 100.
    for (std::uint32_t pid : {1u, 100u, 101u, 102u, 200u}) procs.add(pid, "p");
    procs.set_parent(100, 1);
    procs.set_parent(101, 100);  // the target's child
    procs.set_parent(102, 101);  // and grandchild
    procs.set_parent(200, 1);    // unrelated

    struct Case {
        LoopbackMode mode;
        std::uint32_t target;
        std::optional<std::uint32_t> stream;
        bool captured;
    } cases[] = {
        {LoopbackMode::include_tree, 100, 100, true},   {LoopbackMode::include_tree, 100, 102, true},
        {LoopbackMode::include_tree, 100, 200, false},  {LoopbackMode::include_tree, 100, std::nullopt, false},
        {LoopbackMode::include_tree, 100, 999, false},  // gone
        {LoopbackMode::include_tree, 0, 102, false},    {LoopbackMode::include_tree, 0, std::nullopt, false},
        {LoopbackMode::exclude_tree, 100, 101, false},  {LoopbackMode::exclude_tree, 100, 100, false},
        {LoopbackMode::exclude_tree, 100, 200, true},   {LoopbackMode::exclude_tree, 100, std::nullopt, true},
        {LoopbackMode::exclude_tree, 100, 999, true},   {LoopbackMode::exclude_tree, 0, 102, true},
    };
    for (const auto& c : cases) {
        // The message names the mode, the target and the stream ("-" for none), so a failing row
        // can be found in the table.
        EXPECT_EQ(audio::captures_stream({c.target, c.mode}, c.stream, procs), c.captured)
            << (c.mode == LoopbackMode::include_tree ? "include " : "exclude ") << c.target << " stream "
            << (c.stream ? std::to_string(*c.stream) : "-");
    }
}
