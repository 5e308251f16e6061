#include "ArchiveFixture.h"

#include "recognition/VoiceEmbedding.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

ArchiveFixture::ArchiveFixture() : m_folder(QDir::tempPath() + u"/sayloom-archive-XXXXXX"_s)
{
    m_container = ModelContainer::open(ArchiveSchema::schema(), storePath());
}

void ArchiveFixture::reopen(StoreOptions options)
{
    m_container.reset();
    m_container = ModelContainer::open(ArchiveSchema::schema(), storePath(), options);
}

std::shared_ptr<ModelContainer> ArchiveFixture::openAgain() const
{
    return ModelContainer::open(ArchiveSchema::schema(), storePath());
}

Speaker ArchiveFixture::speaker(const QString &name, const QList<Voiceprint> &prints)
{
    Speaker speaker(QUuid::createUuid(), name);
    speaker.setIsNamed(true);
    context().insert(speaker);
    if (!prints.isEmpty())
        speaker.setVoiceprints(prints);
    return speaker;
}

Project ArchiveFixture::project(const QString &name, const std::optional<Project> &parent, qint64 sortIndex, double createdAt)
{
    Project project(QUuid::createUuid(), name, -1, Date(createdAt));
    project.setSortIndex(sortIndex);
    if (parent)
        project.setParentProjectID(parent->id());
    context().insert(project);
    return project;
}

Meeting ArchiveFixture::meeting(const QString &title, double startedAt)
{
    Meeting meeting(QUuid::createUuid(), title, Date(startedAt));
    context().insert(meeting);
    return meeting;
}

QStringList ArchiveFixture::storeRows() const
{
    QStringList rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open the store file";
        sqlite3_close(db);
        return rows;
    }
    QStringList tables;
    sqlite3_stmt *list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0))));
    sqlite3_finalize(list);
    for (const QString &table : tables) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = ("SELECT * FROM \"" + table + "\"").toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot read table " << table.toStdString();
            continue;
        }
        QStringList tableRows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList fields;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const char *type = sqlite3_column_type(statement, column) == SQLITE_NULL ? "null" : "";
                const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                       sqlite3_column_bytes(statement, column));
                fields.append(QString::fromUtf8(type) + QString::fromLatin1(bytes.toHex()));
            }
            tableRows.append(table + u": "_s + fields.join(u'|'));
        }
        sqlite3_finalize(statement);
        std::sort(tableRows.begin(), tableRows.end());
        rows += tableRows;
    }
    sqlite3_close(db);
    return rows;
}

qint64 ArchiveFixture::pageCount() const
{
    sqlite3 *db = nullptr;
    qint64 pages = 0;
    if (sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW)
            pages = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return pages;
}

bool ArchiveFixture::runSql(const QString &sql) const
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(storePath().toUtf8().constData(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open the store file";
        sqlite3_close(db);
        return false;
    }
    char *message = nullptr;
    const int code = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    return code == SQLITE_OK;
}

MeetingBuilder::MeetingBuilder(ArchiveFixture &archive, const QString &title, double startedAt, double duration)
    : m_archive(archive), m_meeting(QUuid::createUuid(), title, Date(startedAt), duration, u"done"_s,
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    archive.context().insert(m_meeting);
}

MeetingBuilder &MeetingBuilder::line(double start, double end, const QString &text, const std::optional<Speaker> &speaker,
                                     const QList<float> &embedding, const std::optional<QString> &correctedText)
{
    std::optional<QByteArray> bytes;
    if (!embedding.isEmpty())
        bytes = VoiceEmbedding::data(embedding);
    Utterance line(QUuid::createUuid(), start, end, text, correctedText, speaker, std::nullopt, bytes);
    line.setMeeting(m_meeting);
    return *this;
}

MeetingBuilder &MeetingBuilder::bookmark(double offset, const QString &note)
{
    Bookmark mark(QUuid::createUuid(), offset, BookmarkKind::important, note, Date(1), m_meeting);
    return *this;
}

MeetingBuilder &MeetingBuilder::screenshot(double offset)
{
    Screenshot shot(QUuid::createUuid(), offset, u"shots/"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s,
                    Date(1), m_meeting);
    return *this;
}

MeetingBuilder &MeetingBuilder::attachment(const QString &name)
{
    Attachment file(QUuid::createUuid(), name, name, 10, Date(1), Date(1), m_meeting);
    return *this;
}

MeetingBuilder &MeetingBuilder::project(const Project &project)
{
    QList<Project> projects = m_meeting.projects();
    projects.append(project);
    m_meeting.setProjects(projects);
    return *this;
}

MeetingBuilder &MeetingBuilder::scenarioResult(const QString &name)
{
    ScenarioResult result(QUuid::createUuid(), QUuid::createUuid(), name, u"# Итог"_s, Date(1), m_meeting);
    return *this;
}

MeetingBuilder &MeetingBuilder::conversation()
{
    Conversation chat(Conversation::Scope::meeting(m_meeting.id()), m_meeting.title());
    m_archive.context().insert(chat);
    return *this;
}

MeetingBuilder &MeetingBuilder::summary(const QString &text, bool editedByUser)
{
    m_meeting.setSummary(text);
    m_meeting.setSummaryEditedByUser(editedByUser);
    return *this;
}

MeetingBuilder &MeetingBuilder::log(const std::optional<QString> &text)
{
    m_meeting.setRecognitionLog(text);
    return *this;
}

MeetingBuilder &MeetingBuilder::favorite(bool value)
{
    m_meeting.setIsFavorite(value);
    return *this;
}

MeetingBuilder &MeetingBuilder::gate(const QList<MicEchoGate::Interval> &open)
{
    m_meeting.setMicGateData(MicEchoGate(open).encoded());
    return *this;
}

MeetingBuilder &MeetingBuilder::roster(const CallRoster &roster, qint64 discardedSessions)
{
    m_meeting.setCallRosterData(roster.encoded());
    m_meeting.setCallRosterService(roster.service);
    m_meeting.setCallRosterDiscardedSessions(discardedSessions);
    return *this;
}

MeetingBuilder &MeetingBuilder::discardedSessions(qint64 count)
{
    m_meeting.setCallRosterDiscardedSessions(count);
    return *this;
}

MeetingBuilder &MeetingBuilder::imported(bool mixedTrack, bool ownerResolved, const QString &sourceName)
{
    m_meeting.setImportedMixedTrack(mixedTrack);
    m_meeting.setImportedOwnerResolved(ownerResolved);
    m_meeting.setImportedSourceName(sourceName);
    m_meeting.setImportedSourceKey(u"key:"_s + sourceName);
    return *this;
}

MeetingBuilder &MeetingBuilder::source(const QString &app, const QString &bundleID)
{
    m_meeting.setSourceApp(app);
    m_meeting.setSourceAppBundleID(bundleID);
    return *this;
}

MeetingBuilder &MeetingBuilder::interrupted()
{
    m_meeting.setRecordingInterrupted(true);
    m_meeting.setRecordingRecoverable(true);
    return *this;
}

Meeting MeetingBuilder::build()
{
    m_meeting.refreshDerivedFields();
    return m_meeting;
}

CallRoster rosterOf(const QString &service, const QList<std::tuple<QString, double, double>> &stretches)
{
    CallRoster roster;
    roster.service = service;
    for (const auto &[key, start, end] : stretches) {
        if (!roster.participantForKey(key))
            roster.participants.append({key, u"Имя "_s + key, std::nullopt});
        roster.intervals.append({key, start, end, true, false});
    }
    return roster;
}

QStringList lineSummary(const Meeting &meeting)
{
    QList<Utterance> lines = liveModels(meeting.utterances());
    std::sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QStringList summary;
    for (const Utterance &line : lines)
        summary.append(QStringLiteral("%1–%2 %3").arg(line.start()).arg(line.end()).arg(line.text()));
    return summary;
}

QList<float> voice(int seed, int dimension)
{
    QList<float> vector(dimension, 0.1f);
    vector[seed % dimension] = 1.0f;
    return vector;
}

QList<float> voiceAt(double degrees, int first, int second)
{
    QList<float> v(8, 0.0f);
    v[first] = float(std::cos(degrees * std::numbers::pi / 180));
    v[second] = float(std::sin(degrees * std::numbers::pi / 180));
    return v;
}

QList<std::optional<QUuid>> printSources(const Speaker &speaker)
{
    QList<std::optional<QUuid>> sources;
    for (const Voiceprint &print : speaker.voiceprints())
        sources.append(print.meetingID);
    return sources;
}

} // namespace sayloom::testing
