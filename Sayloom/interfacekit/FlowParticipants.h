#pragma once

#include "records/Meeting.h"
#include "records/Speaker.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class AdaptiveColumnsLayout;

// What one participant row of the meeting page is made from.
struct ParticipantRowInput {
    Speaker speaker;
    Meeting meeting;
    QList<Speaker> candidates;
    QList<Speaker> participants;   // the whole list
    std::optional<float> distance;
    int replyCount = 0;
    std::shared_ptr<QSet<QUuid>> filter;   // the page's line filter, shared by every row
    std::function<void(const Speaker &)> onRedistribute;
    // Keep room for a team-directory suggestion (true for every row once any voice has one).
    bool reserveDirectorySlot = false;
};

// The grid of participant rows of the meeting page: one row per voice in as many columns of at
// least 260 px as the width allows. The rows come from a factory (the participants panel's row).
class FlowParticipants : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget *(const ParticipantRowInput &input, QWidget *parent)>;

    explicit FlowParticipants(RowFactory factory, QWidget *parent = nullptr);

    void setParticipants(const QList<Speaker> &speakers, const Meeting &meeting, const QList<Speaker> &candidates,
                         const QHash<QUuid, float> &distances, const QHash<QUuid, int> &replyCounts,
                         std::shared_ptr<QSet<QUuid>> filter, std::function<void(const Speaker &)> onRedistribute);
    QList<QWidget *> rows() const { return m_rows; }

private:
    RowFactory m_factory;
    AdaptiveColumnsLayout *m_layout;
    QList<QWidget *> m_rows;
};

} // namespace sayloom
