#include "platform/shell/downloads.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

#include "platform/shell/download_policy.h"
#include "platform/shell/internal.h"
#include "platform/shell/save_dialog.h"

namespace quorl::shell {
namespace {

// Addresses remembered with the document that asked for them.
constexpr std::size_t kRemembered = 512;

}  // namespace

DownloadGuard::DownloadGuard(QWebEngineProfile* profile, ServicePages is_service, std::filesystem::path incoming)
    : profile_(profile), is_service_(std::move(is_service)), incoming_(std::move(incoming)) {
    profile_->setUrlRequestInterceptor(this);
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, this,
                     [this](QWebEngineDownloadRequest* download) { on_download(download); });
}

DownloadGuard::~DownloadGuard() { profile_->setUrlRequestInterceptor(nullptr); }

void DownloadGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl initiator = info.initiator();
    if (!initiator.isValid() || initiator.host().isEmpty()) return;
    if (requester_.size() >= kRemembered) requester_.clear();
    requester_[info.requestUrl().toString(QUrl::FullyEncoded).toStdString()] = origin_page(initiator);
}

namespace {

// One admitted download: where it comes in, and where the user wants it.
struct Held {
    QPointer<QWebEngineDownloadRequest> download;
    QString incoming;
    bool decided = false;
    std::optional<SaveChoice> choice;
    bool finished = false;
    bool done = false;

    // Once the user has chosen and the engine has finished, the file goes where the user said:
    // over an existing file only when the user agreed to replace it.
    void settle() {
        if (done || !decided) return;
        if (!choice) {
            done = true;
            if (download && !download->isFinished()) download->cancel();
            QFile::remove(incoming);
            return;
        }
        if (!finished) return;
        done = true;
        const QString target = QString::fromStdString(choice->path);
        const bool completed = download && download->state() == QWebEngineDownloadRequest::DownloadCompleted;
        const bool may_write = choice->replaces || !QFileInfo::exists(target);
        if (completed && may_write) {
            if (QFileInfo::exists(target)) QFile::remove(target);
            if (!QFile::rename(incoming, target)) QFile::copy(incoming, target);
        }
        QFile::remove(incoming);
    }
};

}  // namespace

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
    // Made for each download, as the folder may have gone since; where it cannot be made, the
    // engine cannot write the download and fails it.
    (void)make_private_dir(incoming_);
    auto held = std::make_shared<Held>();
    held->download = download;
    held->incoming = QString::fromStdString((incoming_ / (std::to_string(download->id()) + ".part")).string());
    QFile::remove(held->incoming);
    download->setDownloadDirectory(QString::fromStdString(incoming_.string()));
    download->setDownloadFileName(QFileInfo(held->incoming).fileName());
    QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, view, [held] {
        if (!held->download || !held->download->isFinished()) return;
        held->finished = true;
        held->settle();
    });
    download->accept();
    ask_where_to_save(view->window(), proposed_file_name(download->suggestedFileName().toStdString()),
                      [held](std::optional<SaveChoice> choice) {
                          held->decided = true;
                          held->choice = std::move(choice);
                          held->settle();
                      });
}

}  // namespace quorl::shell
