#include "platform/shell/downloads.h"

#include <libsoup/soup.h>

#include <cstdio>

#include "platform/shell/download_policy.h"
#include "platform/shell/gobject_ptr.h"
#include "platform/shell/save_dialog.h"

namespace quorl::shell {
namespace {

std::optional<std::string_view> referer_of(WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    if (!referer) return std::nullopt;
    return std::string_view(referer);
}

}  // namespace

DownloadGuard::DownloadGuard(WebKitWebContext* context, ServicePages is_service)
    : context_(context), is_service_(std::move(is_service)) {
    g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

DownloadGuard::~DownloadGuard() { g_signal_handlers_disconnect_by_data(context_, this); }

void DownloadGuard::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* guard = static_cast<DownloadGuard*>(self);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* url = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto requester = url ? download_requester(url, referer_of(request)) : std::nullopt;
    if (!webkit_download_get_web_view(download) ||
        judge_download(requester, guard->is_service_) == DownloadVerdict::refuse) {
        // Cancelled before any destination exists: nothing is created, nothing replaced.
        std::fprintf(stderr, "download refused: %s (started by %s)\n", url ? url : "?",
                     requester ? requester->c_str() : "an unknown page");
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

gboolean DownloadGuard::on_decide_destination(WebKitDownload* download, char* suggested, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    if (!top || !gtk_widget_is_toplevel(top)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // Answered later, from the dialog; the download waits for its destination until then.
    auto held = GObjectPtr<WebKitDownload>::share(download);
    ask_where_to_save(GTK_WINDOW(top), proposed_file_name(suggested ? suggested : ""),
                      [held](std::optional<SaveChoice> choice) {
                          WebKitDownload* d = held.get();
                          if (!choice) {
                              webkit_download_cancel(d);
                              return;
                          }
                          GCharPtr uri(g_filename_to_uri(choice->path.c_str(), nullptr, nullptr));
                          if (!uri) {
                              webkit_download_cancel(d);
                              return;
                          }
                          // Only a replacement the user agreed to; a file that appeared since is
                          // left alone (the download fails instead).
                          webkit_download_set_allow_overwrite(d, choice->replaces);
                          webkit_download_set_destination(d, uri.get());
                      });
    return TRUE;
}

}  // namespace quorl::shell
