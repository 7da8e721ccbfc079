#include "connect/update/check_for_update.h"

#include <algorithm>

#include "core/text.h"
#include "connect/endpoint/endpoint.h"
#include "share/log/share_log.h"
#include "platform/runtime/async_lock.h"
#include "connect/update/manifest.h"
#include "connect/update/update_files.h"
#include "connect/update/update_key.h"
#include "connect/update/update_signature.h"
#include "connect/update/version.h"

namespace quorl::update {
namespace {

namespace asio = boost::asio;

// The update lock: one check at a time, downloads included.
runtime::AsyncLock& update_lock() {
    static runtime::AsyncLock* lock = new runtime::AsyncLock();
    return *lock;
}

// A manifest is a few hundred bytes of JSON; anything near this is not one.
constexpr std::uint64_t max_manifest_bytes = 1 << 20;

bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string update_path_base() {
    const auto channel = env_text("QUORL_UPDATE_CHANNEL");
    if (channel && !channel->empty() && std::all_of(channel->begin(), channel->end(), is_ascii_alphanumeric))
        return "/updates/" + *channel + "/";
    return "/updates/";
}

asio::awaitable<Result<std::optional<UpdateInfo>>> check_for_update(AppHandle& app, HttpsDeadlines deadlines) {
    const endpoint::Endpoint endpoint = endpoint::current_endpoint();
    const auto held = co_await update_lock().lock();

    if (auto pending = pending_update()) co_return std::optional<UpdateInfo>(std::move(*pending));

    const std::string base = update_path_base();
    auto manifest_body = co_await https_get_bytes(endpoint, base + "latest.json", max_manifest_bytes,
                                                  std::string(manifest_broken_text), deadlines);
    if (!manifest_body) co_return std::move(manifest_body).take_error();
    auto manifest = parse_manifest(as_text(*manifest_body));
    if (!manifest) co_return std::move(manifest).take_error();

    if (!is_newer_version(manifest->version, app_version())) co_return std::optional<UpdateInfo>();

    // The signature comes before any use of the file name: a forged manifest is refused as such.
    if (!manifest_signature_holds(*manifest, update_public_key())) {
        share::share_log("обновление " + manifest->version + ": подпись не сходится — отклонено");
        co_return fail(std::string(bad_signature_text));
    }
    if (!installer_name_ok(manifest->file)) co_return fail(std::string(manifest_broken_text));

    const auto dir = update_dir();
    if (!dir) co_return fail(save_error_text("no per-user folder for temporary files"));
    const auto installer = *dir / manifest->file;

    if (!file_matches_sha256(installer, manifest->sha256)) {
        // Streamed into a temporary file beside the installer and hashed on the way; no more than
        // the signed size is taken, and only a verified file takes the installer's name.
        create_private_dir(*dir);
        auto file = InstallerFile::create(installer, manifest->size);
        if (!file) co_return std::move(file).take_error();
        if (auto got = co_await https_get(endpoint, base + manifest->file, *file, deadlines); !got)
            co_return std::move(got).take_error();
        if (auto kept = file->commit(manifest->sha256); !kept) co_return std::move(kept).take_error();
    }

    UpdateInfo info{manifest->version, manifest->notes};
    put_pending_update(PendingUpdate{info.version, info.notes, installer});
    share::share_log("обновление " + info.version + " скачано и проверено");
    emit_update_ready(app, info);
    co_return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace quorl::update
