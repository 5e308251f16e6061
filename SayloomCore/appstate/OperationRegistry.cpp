#include "OperationRegistry.h"

using namespace Qt::StringLiterals;

namespace sayloom {

const QList<OperationChannel> &OperationChannels::all()
{
    static const QList<OperationChannel> channels{
        OperationChannel::improve,        OperationChannel::scenario,      OperationChannel::nameCueShadow,
        OperationChannel::title,          OperationChannel::summary,       OperationChannel::personProfile,
        OperationChannel::projectSummary, OperationChannel::merge,         OperationChannel::split,
        OperationChannel::audioExport,    OperationChannel::recordingImport, OperationChannel::calendarLink,
    };
    return channels;
}

QString OperationChannels::busyDescription(OperationChannel channel)
{
    switch (channel) {
    case OperationChannel::improve: return u"обработка через LLM"_s;
    case OperationChannel::scenario: return u"выполнение сценария"_s;
    case OperationChannel::nameCueShadow: return u"разбор имён по разговору"_s;
    case OperationChannel::title: return u"подбор названия встречи"_s;
    case OperationChannel::summary: return u"пересборка саммари"_s;
    case OperationChannel::personProfile: return u"сбор профиля человека"_s;
    case OperationChannel::projectSummary: return u"сбор сводки по проекту"_s;
    case OperationChannel::merge: return u"объединение встреч"_s;
    case OperationChannel::split: return u"разделение встречи"_s;
    case OperationChannel::audioExport: return u"выгрузка аудиозаписи"_s;
    case OperationChannel::recordingImport: return u"импорт записи"_s;
    case OperationChannel::calendarLink: return u"привязка встречи к календарю"_s;
    }
    return {};
}

QSet<QUuid> OperationScope::meetingIDs() const
{
    if (const auto *one = std::get_if<Meeting>(&value))
        return {one->id};
    if (const auto *many = std::get_if<Meetings>(&value))
        return many->ids;
    return {};
}

namespace {

template <class Case>
const Case *scopeCase(const QMap<OperationChannel, OperationScope> &active, OperationChannel channel)
{
    const auto found = active.constFind(channel);
    return found == active.cend() ? nullptr : std::get_if<Case>(&found->value);
}

} // namespace

std::optional<QUuid> OperationRegistry::meetingID(OperationChannel channel) const
{
    const auto *scope = scopeCase<OperationScope::Meeting>(active, channel);
    return scope ? std::optional(scope->id) : std::nullopt;
}

std::optional<QUuid> OperationRegistry::personID(OperationChannel channel) const
{
    const auto *scope = scopeCase<OperationScope::Person>(active, channel);
    return scope ? std::optional(scope->id) : std::nullopt;
}

std::optional<QUuid> OperationRegistry::projectID(OperationChannel channel) const
{
    const auto *scope = scopeCase<OperationScope::Project>(active, channel);
    return scope ? std::optional(scope->id) : std::nullopt;
}

std::optional<QString> OperationRegistry::sourceName(OperationChannel channel) const
{
    const auto *scope = scopeCase<OperationScope::Source>(active, channel);
    return scope ? std::optional(scope->name) : std::nullopt;
}

QSet<QUuid> OperationRegistry::meetingIDs(OperationChannel channel) const
{
    const auto found = active.constFind(channel);
    return found == active.cend() ? QSet<QUuid>{} : found->meetingIDs();
}

QStringList OperationRegistry::busyDescriptions() const
{
    QStringList descriptions;
    for (OperationChannel channel : OperationChannels::all()) {
        if (active.contains(channel))
            descriptions.append(OperationChannels::busyDescription(channel));
    }
    return descriptions;
}

QList<OperationChannel> OperationRegistry::channelsTouching(const QSet<QUuid> &meetingIDs) const
{
    static const QList<OperationChannel> meetingWork{
        OperationChannel::improve,     OperationChannel::title,        OperationChannel::summary,      OperationChannel::scenario,
        OperationChannel::audioExport, OperationChannel::calendarLink, OperationChannel::nameCueShadow,
    };
    QList<OperationChannel> touching;
    for (OperationChannel channel : meetingWork) {
        const auto found = active.constFind(channel);
        if (found != active.cend() && found->meetingIDs().intersects(meetingIDs))
            touching.append(channel);
    }
    return touching;
}

} // namespace sayloom
