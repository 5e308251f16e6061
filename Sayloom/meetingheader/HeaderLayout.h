#pragma once

#include "meetingheader/HeaderTexts.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace sayloom {

class Meeting;

// The meeting page's header, laid out for the width it actually has: the content is built for
// the tier in force and built again only when a resize crosses into another tier.
class TierMeasuredHeader : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(HeaderTier tier)>;
    explicit TierMeasuredHeader(Builder content, QWidget *parent = nullptr);

    HeaderTier tier() const { return m_tier; }
    QWidget *content() const { return m_content; }
    int buildCount() const { return m_builds; }

Q_SIGNALS:
    void tierChanged(sayloom::HeaderTier tier);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();

    Builder m_builder;
    HeaderTier m_tier = HeaderTier::wide;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout;
    int m_builds = 0;
};

// Whether the meeting has at least one track file on disk ("mic.m4a" or "mic.caf", "system.m4a").
// The page checks again when it shows another meeting and when recording of this one starts or stops.
struct AudioTracksProbe {
    QUuid meetingID;
    bool isRecording = false;
    bool operator==(const AudioTracksProbe &) const = default;
};
bool hasAudioTracks(const Meeting &meeting);

} // namespace sayloom
