// Downloads of one window's profile, under the download rule (download_policy.h): a download
// that a document of the service starts is saved where the user says in the save dialog; any other
// is cancelled before a file is chosen, so nothing is written or replaced.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

#include <map>
#include <string>

#include "platform/shell/navigation_policy.h"

class QWebEngineProfile;
class QWebEngineDownloadRequest;

namespace quorl::shell {

class DownloadGuard : public QWebEngineUrlRequestInterceptor {
public:
    DownloadGuard(QWebEngineProfile* profile, ServicePages is_service);
    ~DownloadGuard() override;

    // Notes which document asked for each address it loads into a frame (a download starts as
    // such a load): the engine does not tell that with the download.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    void on_download(QWebEngineDownloadRequest* download);

    QWebEngineProfile* profile_;
    ServicePages is_service_;
    std::map<std::string, std::string> requester_;  // address -> origin of the document that asked
};

}  // namespace quorl::shell
