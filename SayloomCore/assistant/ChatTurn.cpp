#include "assistant/ChatTurn.h"

#include "foundation/UuidText.h"

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace sayloom {

namespace {

// Dates in the blobs are seconds since 2001-01-01 00:00:00 UTC.
constexpr double referenceDateSince1970 = 978307200.0;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::optional<json> parse(const std::optional<QByteArray> &blob)
{
    if (!blob)
        return std::nullopt;
    json document = json::parse(blob->constBegin(), blob->constEnd(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

std::optional<QByteArray> dump(const json &document)
{
    try {
        return QByteArray::fromStdString(document.dump());
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

// A present key holding null counts as absent.
const json *optionalMember(const json &object, const char *key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<SourceRef> sourceFromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = object.find("meetingID");
    auto title = object.find("title");
    if (id == object.end() || !id->is_string() || title == object.end() || !title->is_string())
        return std::nullopt;
    std::optional<QUuid> meetingID = uuidFromText(fromUtf8(*id));
    if (!meetingID)
        return std::nullopt;
    SourceRef source{*meetingID, fromUtf8(*title), std::nullopt};
    if (const json *date = optionalMember(object, "date")) {
        if (!date->is_number())
            return std::nullopt;
        source.date = Date(date->get<double>() + referenceDateSince1970);
    }
    return source;
}

} // namespace

// ---- ChatProvenance ------------------------------------------------------------------------

QString ChatProvenance::backendLabel() const
{
    if (backend == u"claudeCode")
        return u"Claude CLI"_s;
    if (backend == u"codex")
        return u"Codex CLI"_s;
    if (backend == u"api")
        return u"API"_s;
    return u"CLI"_s;
}

QString ChatProvenance::backendIcon() const
{
    return backend == u"api" ? u"cloud"_s : u"terminal"_s;
}

bool ChatProvenance::isCLI() const
{
    return backend != u"api";
}

QString ChatProvenance::modeLabel() const
{
    return agentic ? u"поиск по архиву"_s : u"по подобранным встречам"_s;
}

QString ChatProvenance::modeIcon() const
{
    return agentic ? u"magnifyingglass"_s : u"list.bullet"_s;
}

// ---- ChatTurn ------------------------------------------------------------------------------

const EntitySchema &ChatTurn::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"ChatTurn"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Role, u"role"_s, PropertyType::Text)
                                           .attribute(Text, u"text"_s, PropertyType::Text)
                                           .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
                                           .optional(SourcesBlob, u"sourcesBlob"_s, PropertyType::Bytes)
                                           .optional(FollowUpsBlob, u"followUpsBlob"_s, PropertyType::Bytes)
                                           .optional(ProvenanceBlob, u"provenanceBlob"_s, PropertyType::Bytes)
                                           .toOne(ConversationRef, u"conversation"_s, &Conversation::schemaMetadata)
                                           .build();
    return schema;
}

ChatTurn::ChatTurn(QUuid id, QString role, QString text, Date createdAt, std::optional<QByteArray> sourcesBlob)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Role, std::move(role));
    initialize(Text, std::move(text));
    initialize(CreatedAt, createdAt);
    initialize(SourcesBlob, toValue(sourcesBlob));
}

QList<SourceRef> ChatTurn::decodeSources(const std::optional<QByteArray> &blob)
{
    std::optional<json> document = parse(blob);
    if (!document || !document->is_array())
        return {};
    QList<SourceRef> sources;
    for (const json &element : *document) {
        std::optional<SourceRef> source = sourceFromJson(element);
        if (!source)
            return {};
        sources.append(*source);
    }
    return sources;
}

std::optional<QByteArray> ChatTurn::encodeSources(const QList<SourceRef> &sources)
{
    if (sources.isEmpty())
        return std::nullopt;
    json array = json::array();
    for (const SourceRef &source : sources) {
        json object = {{"meetingID", utf8(uuidText(source.meetingID))}, {"title", utf8(source.title)}};
        if (source.date) {
            double seconds = source.date->secondsSince1970() - referenceDateSince1970;
            if (!std::isfinite(seconds))
                return std::nullopt;
            object["date"] = seconds;
        }
        array.push_back(std::move(object));
    }
    return dump(array);
}

QList<SourceRef> ChatTurn::sources() const
{
    return decodeSources(sourcesBlob());
}

void ChatTurn::setSources(const QList<SourceRef> &sources)
{
    setSourcesBlob(encodeSources(sources));
}

QStringList ChatTurn::followUps() const
{
    std::optional<json> document = parse(followUpsBlob());
    if (!document || !document->is_array())
        return {};
    QStringList texts;
    for (const json &element : *document) {
        if (!element.is_string())
            return {};
        texts.append(fromUtf8(element));
    }
    return texts;
}

void ChatTurn::setFollowUps(const QStringList &followUps)
{
    if (followUps.isEmpty()) {
        setFollowUpsBlob(std::nullopt);
        return;
    }
    json array = json::array();
    for (const QString &text : followUps)
        array.push_back(utf8(text));
    setFollowUpsBlob(dump(array));
}

std::optional<ChatProvenance> ChatTurn::provenance() const
{
    std::optional<json> document = parse(provenanceBlob());
    if (!document || !document->is_object())
        return std::nullopt;
    auto backend = document->find("backend");
    auto model = document->find("model");
    auto agentic = document->find("agentic");
    if (backend == document->end() || !backend->is_string() || model == document->end() || !model->is_string()
        || agentic == document->end() || !agentic->is_boolean())
        return std::nullopt;
    ChatProvenance provenance{fromUtf8(*backend), fromUtf8(*model), agentic->get<bool>(), std::nullopt, std::nullopt};
    if (const json *digest = optionalMember(*document, "digest")) {
        if (!digest->is_boolean())
            return std::nullopt;
        provenance.digest = digest->get<bool>();
    }
    if (const json *signature = optionalMember(*document, "digestSignature")) {
        if (!signature->is_string())
            return std::nullopt;
        provenance.digestSignature = fromUtf8(*signature);
    }
    return provenance;
}

void ChatTurn::setProvenance(const std::optional<ChatProvenance> &provenance)
{
    if (!provenance) {
        setProvenanceBlob(std::nullopt);
        return;
    }
    json object = {{"backend", utf8(provenance->backend)},
                   {"model", utf8(provenance->model)},
                   {"agentic", provenance->agentic}};
    if (provenance->digest)
        object["digest"] = *provenance->digest;
    if (provenance->digestSignature)
        object["digestSignature"] = utf8(*provenance->digestSignature);
    setProvenanceBlob(dump(object));
}

} // namespace sayloom
