#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

// The kinds of long, user-visible operations besides recording and transcription. Declaration
// order is the order of every list built from the registry.
enum class OperationChannel {
    improve,
    scenario,
    nameCueShadow,
    title,
    summary,
    personProfile,
    projectSummary,
    merge,
    split,
    audioExport,
    recordingImport,
    calendarLink,
};

namespace OperationChannels {
// Every channel in declaration order.
const QList<OperationChannel> &all();
// The lower-case phrase shown after a bullet in the quit confirmation.
QString busyDescription(OperationChannel channel);
} // namespace OperationChannels

// What one running operation works on.
struct OperationScope {
    struct Meeting {
        QUuid id;
        bool operator==(const Meeting &) const = default;
    };
    struct Meetings {
        QSet<QUuid> ids;
        bool operator==(const Meetings &) const = default;
    };
    struct Person {
        QUuid id;
        bool operator==(const Person &) const = default;
    };
    struct Project {
        QUuid id;
        bool operator==(const Project &) const = default;
    };
    struct Source {
        QString name;
        bool operator==(const Source &) const = default;
    };
    std::variant<Meeting, Meetings, Person, Project, Source> value;

    static OperationScope meeting(const QUuid &id) { return {Meeting{id}}; }
    static OperationScope meetings(QSet<QUuid> ids) { return {Meetings{std::move(ids)}}; }
    static OperationScope person(const QUuid &id) { return {Person{id}}; }
    static OperationScope project(const QUuid &id) { return {Project{id}}; }
    static OperationScope source(QString name) { return {Source{std::move(name)}}; }

    // The one id of a meeting scope, the set of a meetings scope, nothing for the others.
    QSet<QUuid> meetingIDs() const;

    bool operator==(const OperationScope &) const = default;
};

// The long operations that run at this moment: at most one per channel. A plain value written
// only by the application state on the main thread; it never refuses, starts or cancels anything.
struct OperationRegistry {
    QMap<OperationChannel, OperationScope> active;

    // Stores the scope under the channel, replacing a scope it held.
    void registerOperation(OperationChannel channel, OperationScope scope) { active.insert(channel, std::move(scope)); }
    // Frees the channel; a free channel stays free.
    void release(OperationChannel channel) { active.remove(channel); }
    bool isBusy(OperationChannel channel) const { return active.contains(channel); }

    std::optional<QUuid> meetingID(OperationChannel channel) const;
    std::optional<QUuid> personID(OperationChannel channel) const;
    std::optional<QUuid> projectID(OperationChannel channel) const;
    std::optional<QString> sourceName(OperationChannel channel) const;
    // The meeting ids of the channel's scope; empty while the channel is free.
    QSet<QUuid> meetingIDs(OperationChannel channel) const;

    // The busy descriptions of the busy channels, in declaration order.
    QStringList busyDescriptions() const;
    // Of improve, title, summary, scenario, audioExport, calendarLink and nameCueShadow (in that
    // order), the busy ones whose scope shares a meeting id with `meetingIDs`.
    QList<OperationChannel> channelsTouching(const QSet<QUuid> &meetingIDs) const;

    bool operator==(const OperationRegistry &) const = default;
};

} // namespace sayloom
