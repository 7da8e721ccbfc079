#include "platform/shell/downloads.h"

#include <QFileInfo>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

#include "platform/shell/download_policy.h"
#include "platform/shell/save_dialog.h"

namespace quorl::shell {
namespace {

// Addresses remembered with the document that asked for them.
constexpr std::size_t kRemembered = 512;

}  // namespace

DownloadGuard::DownloadGuard(QWebEngineProfile* profile, ServicePages is_service)
    : profile_(profile), is_service_(std::move(is_service)) {
    profile_->setUrlRequestInterceptor(this);
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, this,
                     [this](QWebEngineDownloadRequest* download) { on_download(download); });
}

DownloadGuard::~DownloadGuard() { profile_->setUrlRequestInterceptor(nullptr); }

void DownloadGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl initiator = info.initiator();
    if (!initiator.isValid() || initiator.host().isEmpty()) return;
    if (requester_.size() >= kRemembered) requester_.clear();
    std::string origin = initiator.toString(QUrl::FullyEncoded).toStdString();
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    requester_[info.requestUrl().toString(QUrl::FullyEncoded).toStdString()] = origin + "/";
}

void DownloadGuard::on_download(QWebEngineDownloadRequest* download) {
    const std::string url = download->url().toString(QUrl::FullyEncoded).toStdString();
    std::optional<std::string> asked_by;
    if (auto it = requester_.find(url); it != requester_.end()) asked_by = it->second;
    auto requester = download_requester(url, asked_by);
    QWebEngineView* view = download->page() ? QWebEngineView::forPage(download->page()) : nullptr;
    if (!view || download->isSavePageDownload() || judge_download(requester, is_service_) == DownloadVerdict::refuse) {
        // Cancelled before any destination exists: nothing is created, nothing replaced.
        std::fprintf(stderr, "download refused: %s (started by %s)\n", url.c_str(),
                     requester ? requester->c_str() : "an unknown page");
        download->cancel();
        return;
    }
    QPointer<QWebEngineDownloadRequest> held(download);
    auto choice = ask_where_to_save(view->window(), proposed_file_name(download->suggestedFileName().toStdString()));
    if (!held) return;
    // Only a replacement the user agreed to; a file that appeared since is left alone.
    if (!choice || (!choice->replaces && QFileInfo::exists(QString::fromStdString(choice->path)))) {
        download->cancel();
        return;
    }
    const QFileInfo target(QString::fromStdString(choice->path));
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}

}  // namespace quorl::shell
