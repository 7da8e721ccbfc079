/*
 * Turns the shell's configuration, the generated description and the dispatcher into the running
 * program. run_app wires the command table first, registers the hooks on the builder, and builds
 * the description on a large-stack thread. It then builds the application from that description,
 * runs the event loop, and ends the process with the loop's code without running destructors. Page
 * calls pass through dispatch_page_call, which converts the shell's argument form to the
 * dispatcher's and adapts the reply.
 */
#include "app/run_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/dispatcher.h"
#include "app/fatal.h"
#include "app/frontend.h"
#include "app/setup.h"
#include "app/window_events.h"
#include "app/wiring.h"
#include "shell/description/generated_context.h"
#include "shell/settings/settings.h"
#include "connect/update/update_key.h"

namespace quorl::app {
namespace {

constexpr std::size_t kDescriptionStack = 8 * 1024 * 1024;

// Builds the compiled-in description on a thread of its own with an 8 MiB stack.
Description build_description() {
    // Lives on this function's stack; the worker writes into it, and the join below orders that
    // write before the read at the return.
    struct Job {
        std::optional<Description> result;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    // The && keeps pthread_create from running when the stack size is refused; either failure
    // leaves started false.
    bool started = pthread_attr_setstacksize(&attr, kDescriptionStack) == 0 &&
                   pthread_create(&thread, &attr, [](void* p) -> void* {
                       auto* j = static_cast<Job*>(p);
                       try {
                           j->result = generated_context();
                       } catch (...) {
                           // An exception ends the whole process with status 101 from the worker
                           // thread, so after a successful join the result always holds a value.
                           std::fprintf(stderr, "quorl: building the generated application description failed "
                                                "during its creation\n");
                           std::fflush(nullptr);
                           std::_Exit(101);
                       }
                       return nullptr;
                   }, &job) == 0;
    pthread_attr_destroy(&attr);
    // fatal_stop does not return, so the join is only reached with a thread that was created.
    if (!started) fatal_stop("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

// Moves the description's manifests and grants into the context and adds the compiled-in pages,
// the icons and both background colors.
shell::AppContext app_context(Description d) {
    shell::AppContext c;
    c.name = d.product_name;
    c.version = std::string(d.version.text);
    c.identifier = d.identifier;
    c.manifests = std::move(d.manifests);
    c.local_grants = std::move(d.local_grants);
    c.frontend = frontend_assets();
    c.window_icons = window_icon_images();
    c.default_icon = default_window_icon();
    c.dark_background = kDarkBackground;
    c.light_background = kLightBackground;
    return c;
}

}  // namespace

void on_second_instance(AppHandle& app, const std::vector<std::string>&, const std::string&) {
    show_main_window(app);
}

bool dispatch_page_call(shell::Application& app, shell::ProgramCall call, shell::Reply reply) {
    CallArgs args;
    // A byte vector becomes RawBytes; any other alternative is taken as JSON through std::get.
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.args)) args = RawBytes{std::move(*bytes)};
    else args = std::move(std::get<json>(call.args));
    return dispatch_command(command_table(), CommandCall(std::move(call.name), std::move(args), app),
                            [reply = std::move(reply)](Answer answer) { reply(std::move(answer)); });
}

void run_app(int argc, char** argv) {
    if (update::trusts_test_update_key()) {
        std::fprintf(stderr, "quorl: test build: it trusts the test update key, so anyone can sign an update "
                             "that it installs; not for use as a user's program\n");
    }
    std::vector<std::string> command_line(argv, argv + argc);
    // Wired before the builder exists, so the table is complete before any page call can arrive.
    wire_all(command_table());

    // 1-5: the shell's configuration.
    shell::Builder builder;
    // With a profile no single-instance hook is set, so a profile start runs beside other starts.
    if (!profile_name()) {
        builder.single_instance([](shell::Application& a, std::vector<std::string> args, std::string cwd) {
            on_second_instance(a, args, cwd);
        });
    }
    builder.autostart({"--minimized"});
    builder.notifications();
    builder.command_handler(dispatch_page_call);
    builder.setup([command_line](shell::Application& a) { return setup_app(a, command_line); });
    builder.window_event_handler([](shell::Application& a, const std::string& label, shell::WindowEvent& e) {
        on_window_event(a, label, e);
    });

    // 6. The compiled-in description.
    Description description = build_description();

    // 7. The application.
    auto app = builder.build(app_context(std::move(description)), argc, argv);
    // A build failure ends the process, with the shell's error text appended to the message.
    if (!app) fatal_stop("ошибка запуска Quorl: " + app.error());

    // 8. The event loop. The application stays alive to the end: background threads hold it.
    int code = (*app)->run();
    std::fflush(nullptr);
    // _Exit skips static destructors and exit handlers, so streams are flushed just above and the
    // loop's code becomes the exit status.
    std::_Exit(code);
}

}  // namespace quorl::app
