/*
 * Tests single-instance hand-off. acquire_instance takes an identifier, the arguments and working
 * directory, and a directory. It returns either an InstanceGuard for the first start or Forwarded
 * for a later one. The first instance's serve callback receives the later start's arguments and
 * working directory. Releasing the guard lets the next start become first again, and a different
 * identifier is always treated as a separate program.
 */
#include "platform/shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

namespace quorl::shell {
namespace {
namespace fs = std::filesystem;

TEST(SingleInstance, SecondStartIsHandedToTheFirst) {
    char tmpl[] = "/tmp/quorl-instance-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl must be a writable array.
    fs::path dir = mkdtemp(tmpl);

    auto first = acquire_instance("app.test", {{"quorl"}, "/"}, dir);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));
    auto& guard = std::get<std::unique_ptr<InstanceGuard>>(*first);

    std::optional<SecondStart> got;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The callback quits the loop, so g_main_loop_run returns once the forwarded start has
    // arrived.
    guard->serve([&](SecondStart s) {
        got = std::move(s);
        g_main_loop_quit(loop);
    });

    bool forwarded = false;
    // The second start runs on its own thread so the main loop on this thread can serve it. The
    // thread is joined only after the loop returns. The non-ASCII argument checks that the bytes
    // survive unchanged.
    std::thread second([&] {
        auto r = acquire_instance("app.test", {{"quorl", "--minimized", "é"}, "/home/x"}, dir);
        forwarded = r.ok() && std::holds_alternative<Forwarded>(*r);
    });
    g_main_loop_run(loop);
    second.join();
    g_main_loop_unref(loop);

    EXPECT_TRUE(forwarded);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, (std::vector<std::string>{"quorl", "--minimized", "é"}));
    EXPECT_EQ(got->cwd, "/home/x");

    // Another identifier is another program.
    auto other = acquire_instance("app.other", {{"x"}, "/"}, dir);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*other));

    // Once the first instance is gone the next start becomes the first.
    guard.reset();
    auto next = acquire_instance("app.test", {{"quorl"}, "/"}, dir);
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*next));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quorl::shell
