#pragma once

#include "foundation/Date.h"
#include "recognition/Voiceprint.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace sayloom {

// A proposal to give the lines of an unnamed voice in one meeting to a named person.
struct RetroAttachProposal {
    // The proposal's identity; the proposals of one scan have distinct keys.
    struct Key {
        QUuid meetingID;
        QUuid anonymousID;
        bool operator==(const Key &) const = default;
    };

    QUuid meetingID;
    QString meetingTitle;
    Date meetingDate;
    QUuid anonymousID;     // the unnamed voice's speaker record in that meeting
    QString anonymousName;
    QUuid personID;
    QString personName;
    double seconds = 0;    // the voice's speaking time in that meeting
    float distance = 0;
    QStringList samples;   // up to three quotations of the voice's lines

    Key key() const { return {meetingID, anonymousID}; }
};

inline size_t qHash(const RetroAttachProposal::Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.meetingID, key.anonymousID);
}

// What applying retroactive attachments changed, kept to take them back.
struct RetroAttachUndo {
    struct Item {
        QUuid meetingID;
        QUuid personID;
        QList<QUuid> utteranceIDs;   // the lines that moved, in the meeting's order
        QString anonymousName;       // the unnamed voice's name before its lines were taken
        bool operator==(const Item &) const = default;
    };

    QList<Item> items;
    // Per person: the prints the person had before the batch and lost in it, in their former order.
    QHash<QUuid, QList<Voiceprint>> displaced;
    // Per person: the meetings of applied proposals from which the person had no print before.
    QHash<QUuid, QSet<QUuid>> freshPrintMeetings;

    bool isEmpty() const { return items.isEmpty(); }
    qsizetype meetingCount() const
    {
        QSet<QUuid> meetings;
        for (const Item &item : items)
            meetings.insert(item.meetingID);
        return meetings.size();
    }
    bool operator==(const RetroAttachUndo &) const = default;
};

} // namespace sayloom
