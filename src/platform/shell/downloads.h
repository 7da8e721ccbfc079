// Downloads of one window's web view, under the download rule (download_policy.h): a download
// that a document of the service starts is saved where the user says in the save dialog; any other
// is cancelled before a file is chosen, so nothing is written or replaced.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/navigation_policy.h"

namespace quorl::shell {

class DownloadGuard {
public:
    // Watches the downloads of the web views of `context`.
    DownloadGuard(WebKitWebContext* context, ServicePages is_service);
    ~DownloadGuard();
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;

private:
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer);

    WebKitWebContext* context_;
    ServicePages is_service_;
};

}  // namespace quorl::shell
