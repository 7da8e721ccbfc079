// Downloads of one window's profile, under the download rule (download_policy.h): a download
// that a document of the service starts is saved where the user says in the save dialog; any other
// is cancelled before a file is chosen, so nothing is written or replaced.
//
// The engine wants a download's file at once, while the user may take his time in the dialog (and
// a download held back that long is broken off by the engine). So an admitted download goes to a
// private folder of the program first and is moved where the user says once both are done;
// cancelling the dialog cancels it and removes what came in. What waits there belongs to this run
// only: the folder is emptied when the guard starts, and when it ends (the program ends with the
// dialog still open) the downloads still waiting are cancelled and their files removed.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/service_origins.h"

class QWebEngineProfile;
class QWebEngineDownloadRequest;

namespace quorl::shell {

class DownloadGuard : public QWebEngineUrlRequestInterceptor {
public:
    // `incoming` is the private folder (0700) where downloads wait for the user's choice.
    DownloadGuard(QWebEngineProfile* profile, ServiceOrigins is_service, std::filesystem::path incoming);
    ~DownloadGuard() override;

    // Notes which documents answer for each address loaded (a download starts as such a load):
    // the engine does not tell that with the download.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    struct Held;

    void on_download(QWebEngineDownloadRequest* download);

    QWebEngineProfile* profile_;
    ServiceOrigins is_service_;
    std::filesystem::path incoming_;
    std::map<std::string, std::vector<std::string>> askers_;  // address -> origins that answer for its load
    std::vector<std::shared_ptr<Held>> held_;                  // admitted downloads not yet settled
};

}  // namespace quorl::shell
