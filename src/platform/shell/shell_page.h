// The page of a window, with the rules the window applies to it (internal to the shell):
// where it may go (navigation_policy.h) and new windows, which certificates it accepts (at a
// pinned endpoint none, the engine trusting the relay's key itself; elsewhere on an endpoint's
// host only a pinned key), which
// proxy gets credentials (the relay alone), who may use the microphone and camera
// (media_policy.h), who may open dialogs (dialog_policy.h), and where it goes when a page of
// the web fails to load: a frame shows the engine's error document; a failed top document brings
// the start page, at once for the program's own loads (the error document is off for them), after
// a moment of the error document for a move that a page started (the engine's to carry out).
#pragma once

#include <QWebEnginePage>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/shell/navigation_policy.h"
#include "platform/shell/service_origins.h"
#include "platform/shell/switches.h"

namespace quorl::pin_relay {
class PinRelay;
}

class QAuthenticator;
class QWebEngineCertificateError;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

namespace quorl::shell {

class ShellPage : public QWebEnginePage {
public:
    // `is_service` tells the addresses the window keeps, `is_service_origin` the documents that
    // may use the devices and open dialogs; `is_endpoint_host` tells the hosts of the service's
    // endpoints, where a pinned key is let in.
    // `relay`, when the engine's connections go through it, answers for the pinned endpoints it
    // terminates (it outlives the page).
    ShellPage(QWebEngineProfile* profile, QObject* parent, ServicePages is_service, ServiceOrigins is_service_origin,
              std::function<bool(std::string_view host)> is_endpoint_host, WebviewSwitches switches,
              std::string start_page, std::string app_name, const pin_relay::PinRelay* relay);

    // The program itself loads `url` into the page; should it fail, the start page comes instead
    // of the engine's error document.
    void load_by_program(const std::string& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    void javaScriptAlert(const QUrl& origin, const QString& text) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& default_value,
                          QString* result) override;

private:
    void on_certificate_error(const QWebEngineCertificateError& error);
    void on_proxy_authentication(QAuthenticator* authenticator, const QString& proxy_host);
    void on_loading(const QWebEngineLoadingInfo& info);
    void on_new_window(QWebEngineNewWindowRequest& request);
    void on_permission(const QUrl& origin, Feature feature);
    bool may_open_dialog(const QUrl& origin);

    ServicePages is_service_;
    ServiceOrigins is_service_origin_;
    std::function<bool(std::string_view host)> is_endpoint_host_;
    WebviewSwitches switches_;
    std::string start_page_;
    const pin_relay::PinRelay* relay_;
    QString dialog_title_;
    std::set<std::string> refused_dialogs_;  // origins whose dialogs were refused, each told once
    LinkPolicy links_;
};

}  // namespace quorl::shell
