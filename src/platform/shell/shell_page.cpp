#include "platform/shell/shell_page.h"

#include <cstdio>

#include <QAuthenticator>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/browser/browser.h"
#include "platform/pin_relay/pin_relay.h"
#include "platform/shell/dialog_policy.h"
#include "platform/shell/internal.h"
#include "platform/shell/load_failure.h"
#include "platform/shell/media_policy.h"
#include "platform/shell/page_channel.h"
#include "platform/shell/page_dialogs.h"
#include "platform/shell/tls_pin.h"

namespace quorl::shell {
namespace {

std::string text_of(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// "host:port" of a URL as the relay names its pinned endpoints: the host in lower case (as the URL
// holds it), an IPv6 address in brackets, the port always written.
std::string authority_of(const QUrl& url) {
    std::string host = url.host().toStdString();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return host + ":" + std::to_string(url.port(443));
}

// The relay's host, as the engine names the proxy that asks for credentials.
constexpr const char* kRelayHost = "127.0.0.1";

// The engine's net error for a load that was stopped before it was done.
constexpr int kAborted = -3;

// How many origins with refused dialogs are told on standard error (each once).
constexpr std::size_t kToldRefusedDialogs = 16;

LoadError error_of(const QWebEngineLoadingInfo& info) {
    if (info.errorCode() == kAborted) return LoadError::aborted;
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::CertificateErrorDomain: return LoadError::certificate;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain: return LoadError::http_status;
    default: return LoadError::network;
    }
}

}  // namespace

ShellPage::ShellPage(QWebEngineProfile* profile, QObject* parent, ServicePages is_service,
                     ServiceOrigins is_service_origin, std::function<bool(std::string_view host)> is_endpoint_host,
                     WebviewSwitches switches, std::string start_page, std::string app_name,
                     const pin_relay::PinRelay* relay)
    : QWebEnginePage(profile, parent),
      is_service_(std::move(is_service)),
      is_service_origin_(std::move(is_service_origin)),
      is_endpoint_host_(std::move(is_endpoint_host)),
      switches_(std::move(switches)),
      start_page_(std::move(start_page)),
      relay_(relay),
      dialog_title_(QString::fromStdString(page_dialog_title(app_name))),
      links_(is_service_, browser::default_browser()) {
    // A frame that fails shows the engine's error document and fires its load event, as in a
    // browser: a page waiting for its frame would otherwise wait for good. The program's own loads
    // of the top document go without it (see load_by_program).
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !switches_.autoplay_without_gesture);
    // An element full screen covers the window's monitor (full_screen.h).
    settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // The engine's grant of the clipboard would let any focused document write it without a user
    // action (and read it, with pasting): a page writes through bridge/clipboard_write.js instead,
    // and reads nothing.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // mailto: and the like go nowhere, even from a click (the engine would hand them to the desktop).
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(this, &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError& error) { on_certificate_error(error); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString& proxy_host) {
                on_proxy_authentication(authenticator, proxy_host);
            });
    connect(this, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { on_loading(info); });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { on_new_window(request); });
    // Qt 6.8 also offers permissionRequested; this signal is the one Qt 6.4 has.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) { on_permission(origin, feature); });
    QT_WARNING_POP
}

void ShellPage::load_by_program(const std::string& url) {
    links_.program_loads(url);
    // The engine settles whether a failed navigation commits its error document when the
    // navigation starts, from this setting, for whichever frame it is. A failure of the top
    // document brings the start page instead (on_loading), and even a moment of the engine's
    // error document in a window without a frame is wrong, so the setting is off until this load
    // has started (acceptNavigationRequest turns it back on).
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    load(QUrl(QString::fromStdString(url)));
}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    // The call scheme answers calls, never shows a document.
    if (url.scheme() == kCallScheme) return false;
    // Decided before anything is fetched (frames go where their page sends them).
    if (!is_main_frame) return links_.admit(NavigationTarget::sub_frame, text_of(url));
    const std::string from = text_of(this->url());
    const std::string to = text_of(url);
    // The program's own load is the only one of this type: a page never starts one.
    const bool by_program = type == NavigationTypeTyped;
    if (by_program) {
        // It has started without the error document (load_by_program): frames have it again.
        settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    } else {
        // A page's move goes on as the engine started it (its initiator, referrer, method and
        // body, the engine's own checks), or not at all: the window never loads it in the page's
        // stead, which would make it the user's own request to the server. Should it fail, the
        // engine's error document shows until on_loading brings the start page.
        //
        // The program never goes back or forward; a page that does is held to the history rule.
        if (type == NavigationTypeBackForward && !may_traverse_history(from, to)) return false;
        if (!may_page_move_top(from, to)) return false;
    }
    // Another site's address goes to the browser unasked; other schemes nowhere.
    return links_.admit(NavigationTarget::main_frame, to);
}

void ShellPage::on_new_window(QWebEngineNewWindowRequest& request) {
    // No window of ours opens; the browser opens the address when the user asked for it (a popup
    // that a script opens by itself goes nowhere).
    if (request.isUserInitiated()) links_.admit(NavigationTarget::new_window, text_of(request.requestedUrl()));
}

void ShellPage::on_certificate_error(const QWebEngineCertificateError& error) {
    // The error is a copy that shares the engine's decision: deciding on it decides the load.
    QWebEngineCertificateError decision = error;
    // Only on an endpoint's host, and only by the key of the server's own certificate: the
    // issuers a server sends along prove nothing.
    CertificateChain chain;
    for (const QSslCertificate& cert : error.certificateChain()) chain.push_back(cert.toDer().toStdString());
    const QUrl& url = error.url();
    // A pinned endpoint's connections end at the relay, which shows its own certificate only after
    // the server has shown a pinned key, and its refusal certificate otherwise. The engine trusts
    // the former's key itself (relay_switches): what still errs there is refused.
    const bool relayed = relay_ && relay_->terminates(authority_of(url));
    const bool accept = !relayed && url.scheme() == "https" && is_endpoint_host_(url.host().toStdString()) &&
                        is_pinned(chain, switches_.spki_pins);
    if (error.isOverridable() && accept) decision.acceptCertificate();
    else decision.rejectCertificate();
}

void ShellPage::on_proxy_authentication(QAuthenticator* authenticator, const QString& proxy_host) {
    // Only the program's relay gets its credentials; any other proxy gets none, and no dialog
    // asks the user for them.
    if (relay_ && proxy_host == kRelayHost) {
        authenticator->setUser(QString::fromUtf8(relay_->user().data(), static_cast<qsizetype>(relay_->user().size())));
        authenticator->setPassword(QString::fromStdString(relay_->password()));
    } else {
        *authenticator = QAuthenticator();
    }
}

void ShellPage::on_loading(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        // The engine brings a blank document into the top document without asking the window (a
        // frame of another site may, with a click): the program never shows one there, so it
        // counts as a failed load rather than leave the window blank.
        if (info.url().scheme() == QLatin1String("about"))
            load_by_program(failure_page_url(start_page_, LoadFailure::offline));
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    const LoadFailure failure = classify_load_failure(text_of(info.url()), error_of(info));
    if (failure == LoadFailure::stopped || failure == LoadFailure::none) return;
    // A frameless window showing the engine's bare error would leave the user without buttons or
    // a way to try again: the start page has both.
    load_by_program(failure_page_url(start_page_, failure));
}

void ShellPage::on_permission(const QUrl& origin, Feature feature) {
    // Decided by the origin of the frame that asks, never by what the window shows.
    const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture;
    const bool allowed = media && media_access(origin_page(origin), switches_.media_requests_granted,
                                               is_service_origin_) == MediaAccess::allow;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    setFeaturePermission(origin, feature, allowed ? PermissionGrantedByUser : PermissionDeniedByUser);
    QT_WARNING_POP
}

bool ShellPage::may_open_dialog(const QUrl& origin) {
    const std::string asking = origin_page(origin);
    if (may_open_dialogs(asking, is_service_origin_)) return true;
    // Refused without a word to the page; a frame that asks again and again is told about once.
    if (refused_dialogs_.size() < kToldRefusedDialogs && refused_dialogs_.insert(asking).second)
        std::fprintf(stderr, "quorl: dialogs of %s are not shown\n", asking.c_str());
    return false;
}

void ShellPage::javaScriptAlert(const QUrl& origin, const QString& text) {
    if (may_open_dialog(origin)) show_page_alert(QWebEngineView::forPage(this), dialog_title_, text);
}

bool ShellPage::javaScriptConfirm(const QUrl& origin, const QString& text) {
    return may_open_dialog(origin) && ask_page_confirm(QWebEngineView::forPage(this), dialog_title_, text);
}

bool ShellPage::javaScriptPrompt(const QUrl& origin, const QString& text, const QString& default_value,
                                 QString* result) {
    if (!may_open_dialog(origin)) return false;
    auto answer = ask_page_prompt(QWebEngineView::forPage(this), dialog_title_, text, default_value);
    if (answer && result) *result = *answer;
    return answer.has_value();
}

}  // namespace quorl::shell
