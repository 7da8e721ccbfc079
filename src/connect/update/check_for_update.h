// One update check: the manifest of the current endpoint, its signature, the installer download
// and its verification, and the pending update that results.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <optional>

#include "core/result.h"
#include "platform/app_handle/app_handle.h"
#include "connect/update/https_get.h"
#include "connect/update/pending_update.h"
#include "connect/update/update_files.h"

namespace quorl::update {

inline constexpr std::string_view bad_signature_text = "подпись обновления не сходится — обновление отклонено";

// No update (none), the update found (downloaded, verified and now pending), or the failure.
// Checks run one at a time; a check that finds an update already pending answers it at once,
// without network, log line or event.
boost::asio::awaitable<Result<std::optional<UpdateInfo>>> check_for_update(AppHandle& app,
                                                                          HttpsDeadlines deadlines = {});

// "/updates/{channel}/" when QUORL_UPDATE_CHANNEL is set to ASCII letters and digits only, else
// "/updates/". Read at every check.
std::string update_path_base();

}  // namespace quorl::update
