#include "interfacekit/FlowParticipants.h"

#include "interfacekit/KitLayouts.h"

namespace sayloom {

FlowParticipants::FlowParticipants(RowFactory factory, QWidget *parent)
    : QWidget(parent), m_factory(std::move(factory)), m_layout(new AdaptiveColumnsLayout(260, 10, 10, this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowParticipants::setParticipants(const QList<Speaker> &speakers, const Meeting &meeting, const QList<Speaker> &candidates,
                                       const QHash<QUuid, float> &distances, const QHash<QUuid, int> &replyCounts,
                                       std::shared_ptr<QSet<QUuid>> filter, std::function<void(const Speaker &)> onRedistribute)
{
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    for (const Speaker &speaker : speakers) {
        const QUuid id = speaker.id();
        ParticipantRowInput input{speaker, meeting, candidates, speakers,
                                  distances.contains(id) ? std::optional<float>(distances.value(id)) : std::nullopt,
                                  replyCounts.value(id, 0), filter, onRedistribute,
                                  // Team-directory suggestions arrive with the team directory; until
                                  // then no row reserves room for one.
                                  false};
        QWidget *row = m_factory(input, this);
        m_rows.append(row);
        m_layout->addWidget(row);
    }
    updateGeometry();
}

} // namespace sayloom
