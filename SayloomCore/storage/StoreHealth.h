#pragma once

#include "foundation/Date.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

// The one record of failed store saves in this run. Every save that must not be lost reports its
// failure here; the record tells a schema changed by another build from other causes and is
// handed to the presenter (the critical alert "Данные не сохраняются") at most every 600 s.
// Main thread only.
class StoreHealth : public QObject {
    Q_OBJECT
public:
    struct Reason {
        struct Unknown {
            QString text;   // the failed save's error description
            bool operator==(const Unknown &) const = default;
        };
        struct SchemaChangedByAnotherBuild {
            bool operator==(const SchemaChangedByAnotherBuild &) const = default;
        };
        std::variant<Unknown, SchemaChangedByAnotherBuild> cause;
        bool operator==(const Reason &) const = default;
        bool isSchemaChange() const { return std::holds_alternative<SchemaChangedByAnotherBuild>(cause); }
    };

    struct Failure {
        Reason reason;
        QString what;   // the label of the first failed save
        Date firstAt;
        Date lastAt;
        qint64 count = 0;

        bool operator==(const Failure &) const = default;
        static QString alertTitle();   // "Данные не сохраняются"
        QString alertMessage() const;
    };

    static constexpr double minimumPresentationInterval = 600;

    static StoreHealth &shared();

    const std::optional<Failure> &failure() const { return m_failure; }
    std::optional<Date> lastPresentedAt() const { return m_lastPresentedAt; }

    // Installed by the application at launch.
    std::function<void(const Failure &)> present;
    std::function<bool()> schemaChanged = [] { return false; };
    std::function<Date()> now = [] { return Date::now(); };

    // Records one failed save and presents the merged record when allowed; true when presented.
    bool recordSaveFailure(const std::exception &error, const QString &what);
    bool recordSaveFailure(const QString &errorDescription, const QString &what);
    // Presents a record that was never presented (one recorded before the presenter existed).
    void presentPendingIfNeeded();
    // Back to the state of a new run.
    void reset();

Q_SIGNALS:
    void failureChanged();

private:
    std::optional<Failure> m_failure;
    std::optional<Date> m_lastPresentedAt;
};

} // namespace sayloom
