#pragma once

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace sayloom {

class Speaker;

// The process-wide notice that a voice was just given a person's name, so that matching unnamed
// voices of nearby meetings can be offered to that person. Posted on the main thread.
class PersonVoiceSignal : public QObject {
    Q_OBJECT
public:
    static inline const QString name = QStringLiteral("sayloom.personVoiceSignal");

    struct Payload {
        QUuid personID;
        QSet<QUuid> originMeetingIDs;   // the meetings in which the naming happened
        bool operator==(const Payload &) const = default;
    };

    static PersonVoiceSignal &shared();

    // The ids of the meetings the speaker takes part in (those still in a context).
    static QSet<QUuid> meetingIDs(const Speaker &speaker);
    // Posts the payload, but only for one to three meetings; otherwise nothing goes out.
    static void post(const QUuid &personID, const QSet<QUuid> &originMeetingIDs);

Q_SIGNALS:
    void posted(const sayloom::PersonVoiceSignal::Payload &payload);

private:
    PersonVoiceSignal() = default;
};

} // namespace sayloom

Q_DECLARE_METATYPE(sayloom::PersonVoiceSignal::Payload)
