#include "meetingheader/HeaderLayout.h"

#include "capture/MeetingTrackFiles.h"
#include "records/Meeting.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace sayloom {

TierMeasuredHeader::TierMeasuredHeader(Builder content, QWidget *parent)
    : QWidget(parent), m_builder(std::move(content))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void TierMeasuredHeader::build()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = m_builder ? m_builder(m_tier) : nullptr;
    ++m_builds;
    if (m_content)
        m_layout->addWidget(m_content);
}

void TierMeasuredHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const HeaderTier tier = headerTierForWidth(event->size().width());
    if (tier == m_tier)
        return;
    m_tier = tier;
    build();
    Q_EMIT tierChanged(tier);
}

bool hasAudioTracks(const Meeting &meeting)
{
    return !MeetingTrackFiles::existingTrackURLs(meeting).isEmpty();
}

} // namespace sayloom
