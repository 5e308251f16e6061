#include "capture/SystemCaptureScope.h"

#include "capture/RecordingLifecycleLog.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace sayloom {

std::set<QString> SystemCaptureApp::keys() const
{
    std::set<QString> result{QStringLiteral("pid:") + QString::number(pid)};
    if (!bundleID.isEmpty())
        result.insert(bundleID);
    if (outerBundleID && !outerBundleID->isEmpty())
        result.insert(*outerBundleID);
    return result;
}

SystemCaptureScope::SystemCaptureScope(const std::optional<std::set<QString>> &callTokens,
                                       const std::set<QString> &holders, const std::set<QString> &excludedKeys,
                                       const CallAppResolver &resolve)
    : m_excludedKeys(excludedKeys)
{
    std::map<QString, std::optional<QString>> answers;
    auto bundleOf = [&](const QString &token) -> std::optional<QString> {
        auto found = answers.find(token);
        if (found != answers.end())
            return found->second;
        std::optional<QString> answer;
        if (resolve) {
            if (std::optional<CallApp> app = resolve(token))
                answer = app->bundleID ? *app->bundleID : token;
        }
        answers.emplace(token, answer);
        return answer;
    };

    if (callTokens && !callTokens->empty()) {
        m_callTokens = *callTokens;
        std::set<QString> apps;
        for (const QString &token : *callTokens) {
            const std::optional<QString> answer = bundleOf(token);
            if (answer && !answer->isEmpty())
                apps.insert(*answer);
            else
                m_unresolvedTokens.insert(token);
        }
        if (m_unresolvedTokens.empty())
            m_callApps = apps;
    }
    if (!m_excludedKeys.empty()) {
        for (const QString &holder : holders) {
            m_protectedKeys.insert(holder);
            const std::optional<QString> answer = bundleOf(holder);
            if (answer && !answer->isEmpty())
                m_protectedKeys.insert(*answer);
        }
    }
}

namespace {
bool shares(const std::set<QString> &a, const std::set<QString> &b)
{
    return std::any_of(a.begin(), a.end(), [&](const QString &key) { return b.contains(key); });
}
} // namespace

SystemCaptureScope::Plan SystemCaptureScope::plan(const std::vector<SystemCaptureApp> &shareable) const
{
    std::set<QString> notFound = m_unresolvedTokens;
    if (m_callApps && !m_callApps->empty()) {
        std::set<QString> matching = *m_callApps;
        matching.insert(m_callTokens.begin(), m_callTokens.end());
        auto pidKey = [](const SystemCaptureApp &app) -> QString { return QStringLiteral("pid:") + QString::number(app.pid); };
        std::vector<SystemCaptureApp> selected;
        for (const SystemCaptureApp &app : shareable)
            if ((!app.bundleID.isEmpty() && matching.contains(app.bundleID)) || matching.contains(pidKey(app)))
                selected.push_back(app);
        std::set<QString> missing;
        for (const QString &wanted : *m_callApps) {
            const bool found = std::any_of(shareable.begin(), shareable.end(), [&](const SystemCaptureApp &app) {
                return (!app.bundleID.isEmpty() && app.bundleID == wanted) || pidKey(app) == wanted;
            });
            if (!found)
                missing.insert(wanted);
        }
        if (missing.empty() && !selected.empty())
            return OnlyCallApps{selected};
        notFound.insert(missing.begin(), missing.end());
    }
    WholeDisplay whole;
    whole.notFound = notFound;
    if (!m_excludedKeys.empty()) {
        for (const SystemCaptureApp &app : shareable) {
            const std::set<QString> keys = app.keys();
            if (shares(keys, m_excludedKeys) && !shares(keys, m_protectedKeys))
                whole.leftOut.push_back(app);
        }
    }
    return whole;
}

QString SystemCaptureScope::describe(const Plan &plan)
{
    auto listText = [](const std::vector<SystemCaptureApp> &apps) {
        QStringList names;
        for (const SystemCaptureApp &app : apps)
            names << (app.bundleID.isEmpty() ? QStringLiteral("pid:") + QString::number(app.pid) : app.bundleID);
        names.sort();
        return names.join(QLatin1Char(' '));
    };
    if (const auto *only = std::get_if<OnlyCallApps>(&plan))
        return QStringLiteral("приложения звонка: [") + listText(only->apps) + QLatin1Char(']');
    const auto &whole = std::get<WholeDisplay>(plan);
    QString text = QStringLiteral("весь дисплей");
    if (!whole.notFound.empty()) {
        QStringList keys(whole.notFound.begin(), whole.notFound.end());
        keys.sort();
        text += QStringLiteral(" (не нашлось: ") + keys.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return text + QStringLiteral(", исключены: [") + listText(whole.leftOut) + QLatin1Char(']');
}

std::optional<float> SystemCaptureScope::peakLevel(const float *samples, size_t count)
{
    if (!samples || count == 0)
        return std::nullopt;
    float peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

std::optional<float> SystemCaptureScope::peakLevel(const int16_t *samples, size_t count)
{
    if (!samples || count == 0)
        return std::nullopt;
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return float(peak) / 32768.0f;
}

QString SystemCaptureScope::healthText(float peak, double secondsSinceLastBuffer)
{
    const QString first = secondsSinceLastBuffer > 10.0
                              ? QStringLiteral("буферы не идут %1 с").arg(RecordingLifecycleLog::number("%.0f", double(secondsSinceLastBuffer)))
                              : QStringLiteral("буферы идут");
    const QString second = peak > 0 ? QStringLiteral("пик %1 dBFS").arg(RecordingLifecycleLog::number("%.0f", 20.0 * std::log10(double(peak))))
                                    : QStringLiteral("цифровой ноль");
    return first + QStringLiteral(", ") + second;
}

} // namespace sayloom
