#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace sayloom {

// The application behind a holder key ("pid:<n>" or a program name), as the call detection
// resolves it. `bundleID` is the program's stable identity (its binary name on this system).
struct CallApp {
    QString name;
    std::optional<QString> bundleID;
    bool operator==(const CallApp &) const = default;
};

// Resolves one holder key to its application; none when no running application matches.
using CallAppResolver = std::function<std::optional<CallApp>(const QString &key)>;

// One application that plays audio, as the sound server lists its playback streams.
struct SystemCaptureApp {
    QString bundleID;                       // the program (may be empty)
    int pid = 0;
    std::optional<QString> outerBundleID;   // the application the process resolves to
    std::vector<uint32_t> streams;          // its playback streams (sink inputs)

    std::set<QString> keys() const;
    bool operator==(const SystemCaptureApp &other) const
    {
        return bundleID == other.bundleID && pid == other.pid && outerBundleID == other.outerBundleID;
    }
};

// Which applications the system-audio capture takes, built by the application state at each start.
class SystemCaptureScope {
public:
    struct OnlyCallApps {
        std::vector<SystemCaptureApp> apps;
    };
    struct WholeDisplay {
        std::vector<SystemCaptureApp> leftOut;
        std::set<QString> notFound;
    };
    using Plan = std::variant<OnlyCallApps, WholeDisplay>;

    SystemCaptureScope() = default;
    SystemCaptureScope(const std::optional<std::set<QString>> &callTokens, const std::set<QString> &holders,
                       const std::set<QString> &excludedKeys, const CallAppResolver &resolve);

    Plan plan(const std::vector<SystemCaptureApp> &shareable) const;
    static QString describe(const Plan &plan);

    // The largest absolute sample as a fraction of full scale; none when there is nothing to read.
    static std::optional<float> peakLevel(const float *samples, size_t count);
    static std::optional<float> peakLevel(const int16_t *samples, size_t count);
    static QString healthText(float peak, double secondsSinceLastBuffer);

    const std::set<QString> &callTokens() const { return m_callTokens; }
    const std::optional<std::set<QString>> &callApps() const { return m_callApps; }
    const std::set<QString> &unresolvedTokens() const { return m_unresolvedTokens; }
    const std::set<QString> &excludedKeys() const { return m_excludedKeys; }
    const std::set<QString> &protectedKeys() const { return m_protectedKeys; }

    bool operator==(const SystemCaptureScope &) const = default;

private:
    std::set<QString> m_callTokens;
    std::optional<std::set<QString>> m_callApps;
    std::set<QString> m_unresolvedTokens;
    std::set<QString> m_excludedKeys;
    std::set<QString> m_protectedKeys;
};

} // namespace sayloom
