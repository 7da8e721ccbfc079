/*
 * Runs the node test media server as a child process through a shell that sends its standard error
 * to a file in a temporary directory, and talks to it over pipes. The child's first
 * standard-output line is JSON carrying the TLS port and key pin, and a signalling proxy pinned to
 * that key is set up towards the port. Each control command is a JSON line on the child's standard
 * input; replies are read back line by line from its standard output and matched by id, one call
 * at a time under a mutex. Stopping closes both pipes, sends SIGTERM and reaps the child; the
 * destructor then prints what the server wrote to standard error.
 */
#include "media_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "test_support/file_text.h"
#include "test_support/piped_child.h"
#include "connect/tls_config/tls_client_config.h"

namespace quorl::media::testing {

Result<std::unique_ptr<MediaServer>> MediaServer::start() {
    const std::string script = std::string(QUORL_SOURCE_DIR) + "/tests/media_server/server.js";
    auto errors = std::make_unique<test_support::TempDir>("quorl-media-server");
    const std::string error_file = (errors->path() / "stderr").string();
    // Node's standard error goes to a file, so that a server that does not start (its packages
    // not installed, say) fails the test with its own words.
    auto child = test_support::spawn_piped({"sh", "-c", "exec node \"$0\" 2>\"$1\"", script, error_file});
    // A spawn failure leaves no child to stop, so it fails before any MediaServer exists.
    if (!child) return fail("cannot start node");
    // The constructor is private, so std::make_unique cannot reach it and plain new is used.
    std::unique_ptr<MediaServer> server(new MediaServer(child->pid, child->stdin_fd, child->stdout_fd));
    // Set before any failure below, because stop_and_read_errors reads the standard-error file
    // through errors_.
    server->errors_ = std::move(errors);
    // Parsing without exceptions yields a discarded value on bad input; read_line answers an empty
    // string after 20 s of silence or at end of output, which also parses as discarded and fails
    // the check below.
    const auto first = nlohmann::json::parse(server->read_line(), nullptr, false);
    if (!first.is_object() || !first["port"].is_number_unsigned() || !first["pin"].is_string())
        return fail("the media server did not start: " + server->stop_and_read_errors());
    server->port_ = first["port"].get<std::uint16_t>();
    server->pin_ = first["pin"].get<std::string>();

    // make_proxy reads port_, so the proxy can only be made once the first line has set it; this
    // one trusts only the pin the server itself reported.
    auto proxy = server->make_proxy({server->pin_});
    if (!proxy) return std::move(proxy).take_error();
    server->proxy_ = std::move(*proxy);
    return server;
}

Result<std::unique_ptr<share_proxy::ProxyListener>> MediaServer::make_proxy(const std::vector<std::string>& pins) {
    // Builds a TLS client configuration that accepts only the given pins.
    auto config = tls_config::tls_client_config(pin::PinList(pins));
    if (!config) return std::move(config).take_error();
    auto proxy = share_proxy::ProxyListener::bind();
    if (!proxy) return std::move(proxy).take_error();
    // The same loopback authority is passed for both places the proxy's serve call takes one.
    const std::string authority = "127.0.0.1:" + std::to_string(port_);
    (*proxy)->serve({*config, *tls::parse_server_name("127.0.0.1"), authority, authority, {}});
    return std::move(*proxy);
}

std::string MediaServer::proxy_url(const std::vector<std::string>& pins) {
    // Each call makes a new listener; on failure the caller gets an empty string rather than an
    // error.
    auto proxy = make_proxy(pins);
    if (!proxy) return {};
    std::string url = (*proxy)->client_url();
    // Kept in extra_proxies_ so the returned URL stays served for as long as the server object
    // lives.
    extra_proxies_.push_back(std::move(*proxy));
    return url;
}

void MediaServer::stop() {
    // pid_ is set to -1 after the first stop, so later calls (the destructor after
    // stop_and_read_errors) do nothing.
    if (pid_ <= 0) return;
    ::close(in_);
    ::close(out_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // waitpid above blocks until the child has exited, so by here it is reaped.
    pid_ = -1;
}

std::string MediaServer::stop_and_read_errors() {
    stop();
    // Read only after stop, so the file holds everything the child wrote.
    std::string text = test_support::read_text(errors_->path() / "stderr");
    // Node's message of an uncaught error is the line "Error: ..." under the source excerpt.
    const auto at = text.find("Error: ");
    if (at != std::string::npos) {
        const auto end = text.find('\n', at);
        // Returns from "Error: " up to the end of that line; for "src\nError: x\n    at y" the
        // result is "Error: x". With no newline after it, the rest of the text is returned.
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // Without node's form the whole output is returned, and a fixed phrase when the file is empty.
    return text.empty() ? "it wrote nothing" : text;
}

MediaServer::~MediaServer() {
    // The primary proxy is released before the child is killed and reaped.
    proxy_.reset();
    stop();
    // What the server said stays visible in the test's output.
    if (errors_) std::fputs(test_support::read_text(errors_->path() / "stderr").c_str(), stderr);
}

// Returns one line without its newline, keeping any bytes after it in buffered_ for the next call.
// It waits at most 20 s for each read; a timeout, a poll or read error, or end of output gives an
// empty string, which callers cannot tell from an empty line.
std::string MediaServer::read_line() {
    while (true) {
        const auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        // A return of 0 is the 20 000 ms timeout; a negative one is a poll error.
        if (::poll(&p, 1, 20000) <= 0) return {};
        char buf[65536];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

nlohmann::json MediaServer::call(const std::string& cmd, nlohmann::json args) {
    // Holding the mutex for both the write and the read keeps one thread's reply from being taken
    // by another's call.
    std::lock_guard l(mu_);
    // Ids start at 1 and rise by one per call, so each request carries a fresh id.
    args["id"] = next_id_++;
    args["cmd"] = cmd;
    const std::string line = args.dump() + "\n";
    // A short or failed write answers a null JSON value.
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    while (true) {
        auto reply = nlohmann::json::parse(read_line(), nullptr, false);
        // A timeout or unparsable line ends the call with the discarded value.
        if (reply.is_discarded()) return {};
        // Lines with another id or none, such as a reply left over from an earlier call, are
        // skipped until the matching reply arrives.
        if (reply.value("id", -1) == args["id"]) return reply;
    }
}

std::vector<nlohmann::json> MediaServer::requests(const std::string& kind) {
    // Each call asks the server for its whole log, so the result reflects the log at the moment of
    // the call.
    std::vector<nlohmann::json> out;
    for (const auto& e : log())
        if (e.value("type", "") == "request" && e.value("kind", "") == kind) out.push_back(e["message"]);
    return out;
}

std::vector<nlohmann::json> MediaServer::entries(const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const auto& e : log())
        if (e.value("type", "") == type) out.push_back(e);
    return out;
}

}  // namespace quorl::media::testing
