// Who may save files through the window. Only documents of the service may start a download, and
// the file goes only where the user says in a save dialog, which proposes the name and asks before
// it replaces a file. A download that any other document starts (a page of another site, one in a
// frame of the service's page included) is refused: nothing is written, nothing is removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/navigation_policy.h"

namespace quorl::shell {

enum class DownloadVerdict {
    ask_where_to_save,
    refuse,
};

// The address of the document that started a download of `url`, as far as the request tells:
// the page that made a blob: address, or else the page named by the request's Referer. None when
// nothing tells (a data: address, a page that sends no referrer).
std::optional<std::string> download_requester(std::string_view url, std::optional<std::string_view> referer);

DownloadVerdict judge_download(const std::optional<std::string>& requester, const ServicePages& is_service);

// The file name that the save dialog proposes for the name the page or server suggested: its last
// path element, with control characters replaced; "download" when nothing usable is left.
std::string proposed_file_name(std::string_view suggested);

}  // namespace quorl::shell
