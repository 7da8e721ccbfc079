#include "platform/shell/download_policy.h"

#include "core/text.h"

namespace quorl::shell {

std::optional<std::string> download_requester(std::string_view url, std::optional<std::string_view> referer) {
    // A blob: address carries the address of the document that made it.
    if (url.size() > 5 && ascii_iequals(url.substr(0, 5), "blob:")) {
        std::string_view inner = url.substr(5);
        if (is_web_address(inner)) return std::string(inner);
        return std::nullopt;
    }
    if (referer && is_web_address(*referer)) return std::string(*referer);
    return std::nullopt;
}

DownloadVerdict judge_download(const std::optional<std::string>& requester, const ServicePages& is_service) {
    return requester && is_service(*requester) ? DownloadVerdict::ask_where_to_save : DownloadVerdict::refuse;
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
