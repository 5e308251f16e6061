#pragma once

#include <QSet>
#include <QString>

namespace sayloom {

class SettingsStore;

// The persistent set of dismissed findings, hints and refused names: opaque text keys kept as one
// string array in the settings store. Every operation reads the array afresh, so any number of
// these values over one store agree. Changes are serialised process-wide, so a writer may run on
// any thread.
struct AuditDismissalStore {
    static inline const QString key = QStringLiteral("sayloom.audit.dismissed");

    SettingsStore &defaults;

    // The dismissed keys; empty when the value is missing or not an array of texts.
    QSet<QString> dismissed() const;
    // Exact, case-sensitive.
    bool isDismissed(const QString &finding) const;
    // Adds the key; writes the whole set back only when it was not there yet.
    void dismiss(const QString &finding) const;
    // Removes the key; writes the whole set back only when it was there.
    void restore(const QString &finding) const;
};

} // namespace sayloom
