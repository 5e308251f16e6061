#include "live/LiveSpeaker.h"

#include "foundation/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sayloom {

namespace {

const char *invalidKeyCount = "Invalid number of keys found, expected one.";

} // namespace

QString LiveSpeaker::name() const
{
    if (const auto *named = std::get_if<Named>(&value))
        return named->name;
    return {};
}

QByteArray LiveSpeaker::toJson() const
{
    if (isOwner())
        return "{\"owner\":{}}";
    if (isSeveral())
        return "{\"several\":{}}";
    if (isUnknown())
        return "{\"unknown\":{}}";
    QByteArray out = "{\"named\":{\"_0\":";
    JsonText::appendString(out, name(), false);
    out += "}}";
    return out;
}

LiveSpeaker LiveSpeaker::fromJson(const QByteArray &json)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        throw LiveSpeakerDecodingError(QStringLiteral("Данные говорящего не читаются: ожидался объект JSON."));
    const QJsonObject object = document.object();
    static const QStringList cases{QStringLiteral("owner"), QStringLiteral("named"), QStringLiteral("several"),
                                   QStringLiteral("unknown")};
    QStringList found;
    for (const QString &key : cases) {
        if (object.contains(key))
            found.append(key);
    }
    if (found.size() != 1)
        throw LiveSpeakerDecodingError(QString::fromLatin1(invalidKeyCount));
    const QString key = found.first();
    const QJsonValue inner = object.value(key);
    if (!inner.isObject())
        throw LiveSpeakerDecodingError(QStringLiteral("Данные говорящего не читаются: у «%1» не объект.").arg(key));
    if (key == QLatin1String("owner"))
        return owner();
    if (key == QLatin1String("several"))
        return several();
    if (key == QLatin1String("unknown"))
        return unknown();
    const QJsonObject named = inner.toObject();
    if (!named.contains(QStringLiteral("_0")))
        throw LiveSpeakerDecodingError(QStringLiteral("Данные говорящего не читаются: нет ключа «_0»."));
    if (!named.value(QStringLiteral("_0")).isString())
        throw LiveSpeakerDecodingError(QStringLiteral("Данные говорящего не читаются: «_0» не строка."));
    return LiveSpeaker::named(named.value(QStringLiteral("_0")).toString());
}

} // namespace sayloom
