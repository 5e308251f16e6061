#include "settings/LLMScenario.h"

#include "foundation/UuidText.h"

namespace sayloom {

QString LLMScenario::rawValue(Scope scope)
{
    switch (scope) {
    case Scope::meeting:
        return QStringLiteral("meeting");
    case Scope::person:
        return QStringLiteral("person");
    case Scope::project:
        return QStringLiteral("project");
    }
    return {};
}

std::optional<LLMScenario::Scope> LLMScenario::scopeFromRawValue(QStringView text)
{
    for (Scope scope : allScopes()) {
        if (rawValue(scope) == text)
            return scope;
    }
    return std::nullopt;
}

QString LLMScenario::title(Scope scope)
{
    switch (scope) {
    case Scope::meeting:
        return QStringLiteral("По встрече");
    case Scope::person:
        return QStringLiteral("По человеку");
    case Scope::project:
        return QStringLiteral("По проекту");
    }
    return {};
}

QList<LLMScenario::Scope> LLMScenario::allScopes()
{
    return {Scope::meeting, Scope::person, Scope::project};
}

nlohmann::json LLMScenario::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    json["id"] = uuidText(id).toStdString();
    json["name"] = name.toStdString();
    json["prompt"] = prompt.toStdString();
    json["scope"] = rawValue(scope).toStdString();
    return json;
}

std::optional<LLMScenario> LLMScenario::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    LLMScenario scenario;
    if (auto id = json.find("id"); id != json.end()) {
        if (!id->is_string())
            return std::nullopt;
        auto parsed = uuidFromText(QString::fromStdString(id->get<std::string>()));
        if (!parsed)
            return std::nullopt;
        scenario.id = *parsed;
    }
    auto name = json.find("name");
    auto prompt = json.find("prompt");
    if (name == json.end() || !name->is_string() || prompt == json.end() || !prompt->is_string())
        return std::nullopt;
    scenario.name = QString::fromStdString(name->get<std::string>());
    scenario.prompt = QString::fromStdString(prompt->get<std::string>());
    if (auto scope = json.find("scope"); scope != json.end()) {
        if (!scope->is_string())
            return std::nullopt;
        auto parsed = scopeFromRawValue(QString::fromStdString(scope->get<std::string>()));
        if (!parsed)
            return std::nullopt;
        scenario.scope = *parsed;
    }
    return scenario;
}

QByteArray LLMScenario::encodeList(const QList<LLMScenario> &scenarios)
{
    nlohmann::json array = nlohmann::json::array();
    for (const LLMScenario &scenario : scenarios)
        array.push_back(scenario.toJson());
    return QByteArray::fromStdString(array.dump());
}

std::optional<LLMScenario::DecodedList> LLMScenario::decodeList(const QByteArray &bytes)
{
    const nlohmann::json array = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (array.is_discarded() || !array.is_array())
        return std::nullopt;
    DecodedList decoded;
    for (const auto &element : array) {
        if (auto scenario = fromJson(element))
            decoded.scenarios.append(*scenario);
        else
            ++decoded.skipped;
    }
    return decoded;
}

} // namespace sayloom
