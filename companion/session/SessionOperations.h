#pragma once

#include "records/ArchiveRecords.h"
#include "session/CompanionSession.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace sayloom {

// The archive and editing operations, on anything that carries a call. Each fails with what the
// call fails with.
namespace SessionOperations {

inline constexpr std::chrono::milliseconds searchTimeout{90'000};

struct SearchResult {
    QList<SearchHit> hits;
    bool complete = true;
};

QCoro::Task<MeetingPage> meetings(CompanionCalling &calling, qint64 offset, qint64 limit);
QCoro::Task<QMap<QString, SpeechLayout>> speechLayouts(CompanionCalling &calling, QStringList meetingIDs);
QCoro::Task<SearchResult> search(CompanionCalling &calling, QString query, qint64 limit,
                                 std::chrono::milliseconds timeout = searchTimeout);
QCoro::Task<> prepareSearch(CompanionCalling &calling);
QCoro::Task<MeetingDetail> meeting(CompanionCalling &calling, QString meetingID);
QCoro::Task<QList<Person>> people(CompanionCalling &calling);
QCoro::Task<PersonDetail> person(CompanionCalling &calling, QString speakerID);
QCoro::Task<> moveTurns(CompanionCalling &calling, QString meetingID, QString revision, QStringList turnIDs,
                        QString toSpeakerID);
// The "ok" object as it came: the new "revision" and the new "speaker".
QCoro::Task<QJsonObject> moveTurnsToNewSpeaker(CompanionCalling &calling, QString meetingID, QString revision,
                                               QStringList turnIDs, std::optional<QString> name);
QCoro::Task<> renameSpeaker(CompanionCalling &calling, QString speakerID, QString name);
QCoro::Task<> resolveOwner(CompanionCalling &calling, QString meetingID, QString revision,
                           std::optional<QString> speakerID);

// The readers of the two results that are not records of their own.
SearchResult searchResult(const QJsonObject &ok);
QMap<QString, SpeechLayout> speechLayoutsOf(const QJsonObject &ok);

} // namespace SessionOperations

} // namespace sayloom
