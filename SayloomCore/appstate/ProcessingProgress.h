#pragma once

#include "foundation/Date.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace sayloom {

// One progress line: a message and, for a determinate step, a fraction from 0 to 1.
struct ProcessingProgress {
    QString message;
    std::optional<double> fraction;

    // The message, then a blank, the rounded percentage and "%" when a fraction is present.
    QString displayText() const;
    bool operator==(const ProcessingProgress &) const = default;
};

// The progress lines the interface watches.
enum class ProgressChannel {
    recording,
    reprocess,
    improve,
    scenario,
    title,
    summary,
    merge,
    split,
    audioExport,
    meetingImport,
};

// Leaves out a determinate line identical to the one published on the same channel less than
// 0.1 s before. Lines without a fraction or with a fraction of 1 always pass and are not
// remembered.
class ProgressThrottle {
public:
    static constexpr double interval = 0.1;   // seconds

    // Whether the line is to be published now; a passing determinate line is remembered.
    bool admit(ProgressChannel channel, const QString &message, const std::optional<double> &fraction, Date now);
    // Forgets the channel's last line (its line was cleared).
    void clear(ProgressChannel channel) { m_last.remove(channel); }

private:
    QHash<ProgressChannel, std::pair<Date, QString>> m_last;
};

} // namespace sayloom
