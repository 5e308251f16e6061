#pragma once

#include "records/Records.h"
#include "roster/CallRoster.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace sayloom::testing {

// An archive in a real store file of its own, with builders for meetings and their content.
class ArchiveFixture {
public:
    ArchiveFixture();

    ModelContext &context() { return m_container->mainContext(); }
    QString storePath() const { return m_folder.path() + QStringLiteral("/default.store"); }

    // Closes the store and opens the file again; records held before must not be used afterwards.
    void reopen(StoreOptions options = {});
    // A second container on the same file, to read what has been stored.
    std::shared_ptr<ModelContainer> openAgain() const;
    ModelContainer &container() { return *m_container; }
    const std::shared_ptr<ModelContainer> &sharedContainer() const { return m_container; }
    // The fixture's own folder, which holds the store file.
    QString folder() const { return m_folder.path(); }

    // A speaker already in the store (saved by the next `save`).
    Speaker speaker(const QString &name, const QList<Voiceprint> &prints = {});
    // A project already in the store; with `parent`, that project's child.
    Project project(const QString &name, const std::optional<Project> &parent = std::nullopt, qint64 sortIndex = 0,
                    double createdAt = 1'700'000'000);
    // A bare meeting record already in the store (no lines, no folder); `MeetingBuilder` builds full ones.
    Meeting meeting(const QString &title, double startedAt);

    // Every row of every table of the file, read through a connection of its own.
    QStringList storeRows() const;
    // The size of the database in pages, as a connection of its own sees it.
    qint64 pageCount() const;
    // Runs SQL on the file through a connection of its own; fails the test when it fails and
    // returns whether it worked.
    bool runSql(const QString &sql) const;

private:
    QTemporaryDir m_folder;
    std::shared_ptr<ModelContainer> m_container;
};

// Builds one meeting in the fixture's context; each method adds one thing.
class MeetingBuilder {
public:
    MeetingBuilder(ArchiveFixture &archive, const QString &title, double startedAt = 1'700'000'000, double duration = 600);

    // A line; with `embedding` it carries a voice embedding.
    MeetingBuilder &line(double start, double end, const QString &text, const std::optional<Speaker> &speaker = std::nullopt,
                         const QList<float> &embedding = {}, const std::optional<QString> &correctedText = std::nullopt);
    MeetingBuilder &bookmark(double offset, const QString &note = QString());
    MeetingBuilder &screenshot(double offset);
    MeetingBuilder &attachment(const QString &name);
    MeetingBuilder &project(const Project &project);
    MeetingBuilder &scenarioResult(const QString &name);
    MeetingBuilder &conversation();
    MeetingBuilder &summary(const QString &text, bool editedByUser);
    MeetingBuilder &log(const std::optional<QString> &text);
    MeetingBuilder &favorite(bool value = true);
    MeetingBuilder &gate(const QList<MicEchoGate::Interval> &open);
    MeetingBuilder &roster(const CallRoster &roster, qint64 discardedSessions = 0);
    MeetingBuilder &discardedSessions(qint64 count);
    MeetingBuilder &imported(bool mixedTrack, bool ownerResolved, const QString &sourceName = QStringLiteral("запись.mp3"));
    MeetingBuilder &source(const QString &app, const QString &bundleID);
    MeetingBuilder &interrupted();

    // The meeting with its participants and improved flag computed from its lines.
    Meeting build();

private:
    ArchiveFixture &m_archive;
    Meeting m_meeting;
};

// The record of type T with this `id`.
template <class T>
std::optional<T> fetchById(ModelContext &context, const QUuid &id)
{
    FetchDescriptor<T> descriptor;
    descriptor.predicate = Predicate::equal(QStringLiteral("id"), Value(id));
    descriptor.fetchLimit = 1;
    QList<T> found = context.fetch(descriptor);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// A roster with one participant per key and one stretch per (key, start, end).
CallRoster rosterOf(const QString &service, const QList<std::tuple<QString, double, double>> &stretches);

// Lines of a meeting ordered by start, as "start–end text".
QStringList lineSummary(const Meeting &meeting);

// A voice vector pointing its own way.
QList<float> voice(int seed, int dimension = 8);
// A unit voice vector of 8 values at `degrees` from axis `first` towards axis `second`: voices on
// one plane lie at chosen cosine distances from each other.
QList<float> voiceAt(double degrees, int first = 0, int second = 1);

// The meeting each of the speaker's voiceprints came from, in order.
QList<std::optional<QUuid>> printSources(const Speaker &speaker);

// The sorted names of the live records.
template <class T>
QStringList namesOf(const QList<T> &records)
{
    QStringList names;
    for (const T &record : liveModels(records))
        names.append(record.name());
    names.sort();
    return names;
}

// The sorted offsets of the live marks (bookmarks or screenshots).
template <class T>
QList<double> offsetsOf(const QList<T> &marks)
{
    QList<double> offsets;
    for (const T &mark : liveModels(marks))
        offsets.append(mark.offset());
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

} // namespace sayloom::testing
