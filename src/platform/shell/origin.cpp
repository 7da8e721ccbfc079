// The program's own origin, and which origin a document belongs to.
#include <QUrl>

#include "platform/shell/internal.h"
#include "platform/shell/navigation_policy.h"
#include "platform/shell/shell.h"

namespace quorl::shell {
namespace {

// A document counts as the start page's only when its address starts with this prefix followed by
// its end or a '/'.
constexpr std::string_view kLocalPrefix = "quorl://localhost";

}  // namespace

std::string local_url(std::string_view page) {
    std::string p(page);
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    return std::string(kLocalPrefix) + "/" + p;
}

std::string origin_page(const QUrl& origin) {
    std::string text = origin.toString(QUrl::FullyEncoded).toStdString();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text + "/";
}

std::optional<std::string> address_origin_page(std::string_view url) {
    if (!is_web_address(url)) return std::nullopt;
    const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()) return std::nullopt;
    return origin_page(
        address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

PageOrigin origin_of_document(std::string_view url) {
    PageOrigin o;
    o.url = std::string(url);
    if (url.substr(0, kLocalPrefix.size()) == kLocalPrefix &&
        (url.size() == kLocalPrefix.size() || url[kLocalPrefix.size()] == '/')) {
        o.kind = PageOrigin::Kind::local;
    } else if (url.substr(0, 8) == "https://" || url.substr(0, 7) == "http://") {
        o.kind = PageOrigin::Kind::remote;
    }
    return o;
}

}  // namespace quorl::shell
