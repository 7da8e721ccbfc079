// What huge call requests cost the main thread. A page sends calls, each with a header of the
// given size, to a scheme registered like the program's call scheme; its handler answers each at
// once with the refusal a document without grants gets, judged from the URL and the initiator
// alone as the program does ("refuse"), or takes the request's headers and copies the large one
// first, as reading an admitted call's arguments does ("read"). A timer on the main thread
// measures how late the loop runs while the calls are on their way; the handler's own time is
// measured apart. What the handler does not spend is the engine's: it hands every header of a
// request over to the main thread before the handler runs.
//
// Run inside the test desktop:
//   scripts/with-desktop build/bench/shell/call_flood_bench [refuse|read] [calls] [MiB] [at once]
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The peak resident memory of this process (the engine's browser side), in MiB.
long peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

class Handler : public QWebEngineUrlSchemeHandler {
public:
    explicit Handler(bool read) : read_(read) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        QElapsedTimer spent;
        spent.start();
        std::size_t copied = 0;
        if (read_) copied = job->requestHeaders().value("X-Quorl-Args").toStdString().size();
        const bool named = !job->initiator().host().isEmpty() && job->requestUrl().query().contains("name=");
        auto* buffer = new QBuffer(job);
        buffer->setData(named ? QByteArray("0\"Command app_info not allowed by ACL\"") : QByteArray("0\"malformed call\""));
        job->reply("text/plain;charset=utf-8", buffer);
        handler_ns += spent.nsecsElapsed();
        copied_bytes += copied;
        ++calls;
    }
    qint64 handler_ns = 0;
    std::size_t copied_bytes = 0;
    int calls = 0;

private:
    bool read_;
};

// Sends `calls` calls, `at_once` at a time, each with `mib` MiB in its header; the title says
// when they are all answered.
const char* kPage = R"(<!doctype html><body><script>
window.prepare = (mib) => { window.args = 'A'.repeat(mib * 1048576); };
window.flood = (calls, atOnce) => {
  const start = performance.now();
  let sent = 0, done = 0;
  const next = () => {
    if (sent >= calls) return;
    const xhr = new XMLHttpRequest();
    xhr.open('POST', 'bench-ipc://localhost/call?doc=b&name=app_info&id=' + (++sent) + '&kind=json&size=2&part=0&parts=1');
    xhr.setRequestHeader('X-Quorl-Args', window.args);
    xhr.onloadend = () => {
      if (++done === calls) document.title = 'done ' + Math.round(performance.now() - start);
      else next();
    };
    xhr.send();
  };
  for (let i = 0; i < atOnce; ++i) next();
};
</script>)";

}  // namespace

int main(int argc, char** argv) {
    const bool read = argc > 1 && std::string(argv[1]) == "read";
    const int calls = argc > 2 ? std::atoi(argv[2]) : 8;
    const int mib = argc > 3 ? std::atoi(argv[3]) : 64;
    const int at_once = argc > 4 ? std::atoi(argv[4]) : 4;
    // Chromium's sandbox cannot run as root; the program turns it off there too.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

    QWebEngineUrlScheme scheme("bench-ipc");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);

    QApplication app(argc, argv);
    QWebEngineProfile profile;  // off the record: nothing written
    Handler handler(read);
    profile.installUrlSchemeHandler("bench-ipc", &handler);
    QWebEnginePage page(&profile);

    // The loop's lateness: the gaps between ticks of a 2 ms timer while the calls are out.
    QElapsedTimer clock;
    qint64 last = 0;
    std::vector<qint64> gaps_ms;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(2);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        gaps_ms.push_back(now - last);
        last = now;
    });

    long rss_before = 0;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "the page did not load\n");
            app.exit(1);
            return;
        }
        page.runJavaScript(QString("prepare(%1)").arg(mib), [&](const QVariant&) {
            rss_before = peak_rss_mib();
            clock.start();
            last = 0;
            ticks.start();
            page.runJavaScript(QString("flood(%1, %2)").arg(calls).arg(at_once));
        });
    });
    QObject::connect(&page, &QWebEnginePage::titleChanged, [&](const QString& title) {
        if (!title.startsWith("done")) return;
        ticks.stop();
        const qint64 total = clock.elapsed();
        std::sort(gaps_ms.begin(), gaps_ms.end());
        qint64 late = 0;
        int stalls = 0;
        for (qint64 g : gaps_ms)
            if (g > 20) late += g, ++stalls;
        const qint64 worst = gaps_ms.empty() ? 0 : gaps_ms.back();
        std::printf("mode %s: %d calls of %d MiB, %d at a time, answered in %lld ms (page: %s ms)\n",
                    read ? "read" : "refuse", handler.calls, mib, at_once, static_cast<long long>(total),
                    title.mid(5).toUtf8().constData());
        std::printf("  main loop: longest stall %lld ms, %d stalls over 20 ms taking %lld ms in all (%.0f%% of the time)\n",
                    static_cast<long long>(worst), stalls, static_cast<long long>(late),
                    total ? 100.0 * double(late) / double(total) : 0.0);
        std::printf("  in the handler: %.2f ms per call (%zu bytes copied in all)\n",
                    handler.calls ? double(handler.handler_ns) / 1e6 / handler.calls : 0.0, handler.copied_bytes);
        std::printf("  peak resident memory of the browser side: %ld MiB before, %ld MiB after\n", rss_before,
                    peak_rss_mib());
        app.exit(0);
    });
    page.setHtml(QString::fromUtf8(kPage), QUrl("https://bench.invalid/"));
    return app.exec();
}
