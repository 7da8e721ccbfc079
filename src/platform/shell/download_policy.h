// Who may save files through the window. Only documents of the service may start a download, and
// the file goes only where the user says in a save dialog, which proposes the name and asks before
// it replaces a file. A download that any other document starts (a page of another site, one in a
// frame of the service's page included) is refused: nothing is written, nothing is removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/service_origins.h"

namespace quorl::shell {

enum class DownloadVerdict {
    ask_where_to_save,
    refuse,
};

// What one load of the web view fetches, as far as a download that answers it is concerned.
enum class LoadKind {
    frame_document,  // the document of a frame (the window's top one included)
    other,           // anything else a document asks for
};

// The documents that answer for a load of `url`, should its answer be a file to save: the
// document that asked for it (`initiator`, the origin page the engine names; none when it names
// none) and, for a frame's document, the document that the frame would have shown: the origin of
// `url` itself. Either may be the only one of another site: the service's page can send a frame
// of it to another site's file, and a page of another site in a frame can send its frame to a
// file of the service.
std::vector<std::string> load_askers(LoadKind kind, std::string_view url, std::optional<std::string_view> initiator);

// The documents that started a download of `url`, as far as the request tells: the page that
// made a blob: address, or else `askers`, those that answered for the load of the address (see
// load_askers). None when nothing tells: a data: address (whoever loads it), a load that no
// document asked for.
std::vector<std::string> download_requesters(std::string_view url, std::vector<std::string> askers);

// Asks where to save only when some document is known to have started the download and every one
// of them is of the service.
DownloadVerdict judge_download(const std::vector<std::string>& requesters, const ServiceOrigins& is_service);

// The file name that the save dialog proposes for the name the page or server suggested: its last
// path element, with control characters replaced; "download" when nothing usable is left.
std::string proposed_file_name(std::string_view suggested);

}  // namespace quorl::shell
