#include "platform/shell/download_policy.h"

#include <algorithm>

#include "core/text.h"
#include "platform/shell/internal.h"
#include "platform/shell/navigation_policy.h"

namespace quorl::shell {

std::vector<std::string> load_askers(LoadKind kind, std::string_view url, std::optional<std::string_view> initiator) {
    std::vector<std::string> askers;
    if (initiator && !initiator->empty()) askers.emplace_back(*initiator);
    if (kind == LoadKind::frame_document) {
        if (auto shown = address_origin_page(url)) askers.push_back(std::move(*shown));
    }
    return askers;
}

std::vector<std::string> download_requesters(std::string_view url, std::vector<std::string> askers) {
    // A data: address is bytes that any document may have written and handed on, to be shown by
    // whatever document loads it: nothing tells whose file it is.
    if (url.size() >= 5 && ascii_iequals(url.substr(0, 5), "data:")) return {};
    // A blob: address carries the address of the document that made it.
    if (url.size() > 5 && ascii_iequals(url.substr(0, 5), "blob:")) {
        std::string_view inner = url.substr(5);
        if (is_web_address(inner)) return {std::string(inner)};
        return {};
    }
    return askers;
}

DownloadVerdict judge_download(const std::vector<std::string>& requesters, const ServiceOrigins& is_service) {
    const bool all_service = std::all_of(requesters.begin(), requesters.end(),
                                         [&](const std::string& page) { return is_web_address(page) && is_service(page); });
    return !requesters.empty() && all_service ? DownloadVerdict::ask_where_to_save : DownloadVerdict::refuse;
}

std::string proposed_file_name(std::string_view suggested) {
    auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested = suggested.substr(slash + 1);
    std::string name;
    for (char c : suggested) name += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '_' : c;
    if (name.find_first_not_of(" .") == std::string::npos) return "download";
    return name;
}

}  // namespace quorl::shell
