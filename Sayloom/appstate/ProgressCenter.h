#pragma once

#include "appstate/ProcessingProgress.h"

#include <QHash>
#include <QObject>

#include <optional>

namespace sayloom {

// The progress lines the interface watches, one optional line per channel, all empty at first.
class ProgressCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<ProcessingProgress> line(ProgressChannel channel) const;
    // Writes the line; a change announces the channel, an unchanged line announces nothing.
    void setLine(ProgressChannel channel, const std::optional<ProcessingProgress> &line);

Q_SIGNALS:
    void lineChanged(sayloom::ProgressChannel channel);

private:
    QHash<ProgressChannel, ProcessingProgress> m_lines;
};

} // namespace sayloom
