#include "platform/shell/downloads.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

#include <cstdio>

#include "core/text.h"
#include "platform/shell/download_policy.h"
#include "platform/shell/internal.h"
#include "platform/shell/private_folder.h"
#include "platform/shell/save_dialog.h"

namespace quorl::shell {
namespace {

// Addresses remembered with the documents that answer for their load.
constexpr std::size_t kRemembered = 512;

// Loads of a document that a frame (the top one included) would show.
bool is_frame_document(QWebEngineUrlRequestInfo::ResourceType type) {
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return true;
    default:
        return false;
    }
}

void empty_incoming(const std::filesystem::path& incoming) {
    if (Status emptied = empty_private_folder(incoming); !emptied)
        std::fprintf(stderr, "quorl: downloads: %s\n", emptied.error().c_str());
}

}  // namespace

// One admitted download: where it comes in, and where the user wants it.
struct DownloadGuard::Held {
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
            drop();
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

    // Cancelled, and what came in removed.
    void drop() {
        done = true;
        if (download && !download->isFinished()) download->cancel();
        QFile::remove(incoming);
    }
};

DownloadGuard::DownloadGuard(QWebEngineProfile* profile, ServiceOrigins is_service, std::filesystem::path incoming)
    : profile_(profile), is_service_(std::move(is_service)), incoming_(std::move(incoming)) {
    // Whatever an earlier run left waiting (it ended before the user chose, or was killed) is no
    // download of this one.
    empty_incoming(incoming_);
    profile_->setUrlRequestInterceptor(this);
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, this,
                     [this](QWebEngineDownloadRequest* download) { on_download(download); });
}

DownloadGuard::~DownloadGuard() {
    profile_->setUrlRequestInterceptor(nullptr);
    // The program ends (or the window goes) while downloads still wait for the user or the engine:
    // none of them can be saved any more.
    for (const auto& held : held_) {
        if (!held->done) held->drop();
    }
    // The engine removes a cancelled download's partial file on its own threads, which may not
    // get to it before the process ends.
    empty_incoming(incoming_);
}

void DownloadGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl initiator = info.initiator();
    std::optional<std::string> asked_by;
    if (initiator.isValid() && !initiator.host().isEmpty()) asked_by = origin_page(initiator);
    const std::string url = info.requestUrl().toString(QUrl::FullyEncoded).toStdString();
    auto askers = load_askers(is_frame_document(info.resourceType()) ? LoadKind::frame_document : LoadKind::other,
                              url, asked_by);
    if (askers.empty()) return;
    if (askers_.size() >= kRemembered) askers_.clear();
    askers_[url] = std::move(askers);
}

void DownloadGuard::on_download(QWebEngineDownloadRequest* download) {
    const std::string url = download->url().toString(QUrl::FullyEncoded).toStdString();
    std::vector<std::string> asked;
    if (auto it = askers_.find(url); it != askers_.end()) asked = it->second;
    const auto requesters = download_requesters(url, std::move(asked));
    QWebEngineView* view = download->page() ? QWebEngineView::forPage(download->page()) : nullptr;
    if (!view || download->isSavePageDownload() || judge_download(requesters, is_service_) == DownloadVerdict::refuse) {
        // Cancelled before any destination exists: nothing is created, nothing replaced.
        std::fprintf(stderr, "download refused: %s (started by %s)\n", url.c_str(),
                     requesters.empty() ? "an unknown page" : join(requesters, " and ").c_str());
        download->cancel();
        return;
    }
    // Made for each download, as the folder may have gone since; where it cannot be made, the
    // engine cannot write the download and fails it.
    (void)make_private_dir(incoming_);
    std::erase_if(held_, [](const auto& held) { return held->done; });
    auto held = std::make_shared<Held>();
    held_.push_back(held);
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
