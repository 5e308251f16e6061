#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace sayloom {

// The refusal of an update check, as the updater reports it.
struct UpdaterRefusal {
    QString domain;
    int code = 0;
    QString message;
    bool operator==(const UpdaterRefusal &) const = default;
};

// What one update check found.
struct UpdateCheckResult {
    enum class Kind {
        refused,        // a scheduled check during a recording
        notConfigured,  // this build names no update feed
        upToDate,
        newer,          // `version` is newer; its release page is `page`
        failed,         // `message` says why
    };
    Kind kind = Kind::failed;
    QString version;
    QUrl page;
    QString message;
};

// The application's own update check: a small JSON feed ({"version": "…", "page": "https://…"})
// at an address fixed when the program is built. Once a day a scheduled check runs, never during a
// recording; the check the user asks for always runs. A newer version is shown with a button
// that opens its release page; nothing is downloaded or run.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    enum class CheckKind { scheduled, userInitiated };

    struct Options {
        // The feed; empty: the build's address (none set: no scheduled checks).
        QString feedAddress = buildFeedAddress();
        QString currentVersion;   // empty: the program's version
        std::chrono::milliseconds interval = std::chrono::hours(24);
        // Shows a result; none: an alert with a button to the release page.
        std::function<void(const UpdateCheckResult &, CheckKind)> present;
        // Starts the daily checks at construction.
        bool schedule = true;
    };

    static QString buildFeedAddress();
    // Why an address cannot serve as the feed or a release page: anything but https, except
    // plain http to this computer's own loopback address. None when it can.
    static std::optional<QString> addressProblem(const QUrl &address);

    explicit UpdaterController(Options options, QObject *parent = nullptr);
    UpdaterController() : UpdaterController(Options{}) {}

    // Answers whether a call is being recorded; until set, never.
    std::function<bool()> isRecording = [] { return false; };

    // The answer to "may this check run?": a scheduled check while recording is refused (domain
    // "Sayloom.Updater", code 1), every other check runs.
    std::optional<UpdaterRefusal> mayPerformCheck(CheckKind kind) const;

    // Runs a check and presents its result (a scheduled check presents only a newer version).
    QCoro::Task<UpdateCheckResult> check(CheckKind kind);
    // The user's "Проверить обновления…".
    void checkForUpdates();
    bool isScheduled() const { return m_timer.isActive(); }

Q_SIGNALS:
    void checkFinished(const sayloom::UpdateCheckResult &result);

private:
    QCoro::Task<UpdateCheckResult> fetch();
    void present(const UpdateCheckResult &result, CheckKind kind);

    Options m_options;
    QNetworkAccessManager m_network;
    QTimer m_timer;
};

} // namespace sayloom
