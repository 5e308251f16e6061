#pragma once

#include "foundation/Actor.h"
#include "foundation/Error.h"
#include "settings/SettingEnumerations.h"

#include <QCoroTask>
#include <QFuture>
#include <map>
#include <set>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct parakeet_context;

namespace sayloom {

class ModelFetchGate;
class SpeechModelFiles;

class LiveModelError : public Error {
public:
    enum class Kind { notCached, prewarmSkipped };
    explicit LiveModelError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Keeps at most one loaded Parakeet model resident for the live sessions of the process: shares it
// between sessions, lets the application warm it up at launch, keeps it for a grace period after
// the last session released it, and loads only models already installed (never downloads). Its
// state is touched only on its own thread; its operations wait at several points, and concurrent
// loads of one model share one load.
class LiveModelHolder : public std::enable_shared_from_this<LiveModelHolder>, private Actor {
public:
    using Models = std::shared_ptr<parakeet_context>;
    // A warm-up's condition, asked once the load's turn has come; false skips the load.
    using Condition = std::function<QCoro::Task<bool>()>;
    using Loader = std::function<QCoro::Task<Models>(ParakeetModel model, QString purpose, Condition condition)>;
    using Sleep = std::function<QCoro::Task<>(double seconds)>;

    struct Configuration {
        Loader load;
        double releaseGrace = 10.0;   // seconds
        Sleep sleep;                  // the default waits on a precise timer
    };

    // What the holder holds, for diagnostics and tests.
    struct Status {
        std::optional<ParakeetModel> resident;
        int users = 0;
        std::set<ParakeetModel> attempted;
        int loading = 0;
        int dropChecks = 0;
    };

    static std::shared_ptr<LiveModelHolder> create(Configuration configuration);
    // The process-wide holder: the standard loader over the installed model files, a grace of 10 s.
    static std::shared_ptr<LiveModelHolder> shared();

    // The standard loader: in the process's model-fetch gate, asks the condition, refuses a model
    // that is not installed (`notCached`), loads the model file, and logs the wait and the load
    // ("ЖИВАЯ РАСШИФРОВКА модель … загружена …") through `logLine` (the recording lifecycle log
    // unless given).
    static Loader standardLoader(std::shared_ptr<SpeechModelFiles> models, ModelFetchGate *gate,
                                 std::function<void(const QString &)> logLine = {});

    ~LiveModelHolder() override;

    // The standard wait: at least `seconds` on a precise timer, serving the event loop meanwhile.
    static QCoro::Task<> standardSleep(double seconds);

    // A session starts using the model; throws what the load threw.
    QCoro::Task<Models> acquire(ParakeetModel model);
    // A session stops using it; the model goes after the grace unless acquired again.
    QCoro::Task<> release();
    // A one-off load at launch that leaves nothing resident unless a session uses the model; a
    // model loaded once before is not warmed again. Never throws.
    QCoro::Task<> prewarm(ParakeetModel model, Condition condition);
    QCoro::Task<Models> obtain(ParakeetModel model, QString purpose, Condition condition);

    QCoro::Task<Status> status();

private:
    explicit LiveModelHolder(Configuration configuration);

    struct Loading {
        quint64 id = 0;
        QFuture<Models> result;
    };
    struct Lookup {
        Models resident;
        std::optional<QFuture<Models>> pending;
        std::shared_ptr<QPromise<Models>> mine;
        quint64 id = 0;
    };

    Lookup lookOrStartLoad(ParakeetModel model, bool warmUp);
    void dropResident();
    static QCoro::Task<> dropAfterGrace(std::weak_ptr<LiveModelHolder> holder, Sleep sleep, double grace,
                                        quint64 generation);

    Configuration m_configuration;
    // Touched only on the holder's thread.
    std::optional<std::pair<ParakeetModel, Models>> m_resident;
    std::map<ParakeetModel, Loading> m_loading;
    int m_users = 0;
    std::set<ParakeetModel> m_attempted;
    quint64 m_dropGeneration = 0;
    int m_dropChecks = 0;
    quint64 m_nextLoadID = 1;
};

} // namespace sayloom
