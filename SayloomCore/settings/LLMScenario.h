#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

namespace sayloom {

// A user-defined language-model prompt, run on a meeting, a person or a project.
struct LLMScenario {
    enum class Scope { meeting, person, project };

    QUuid id = QUuid::createUuid();
    QString name;
    QString prompt;
    Scope scope = Scope::meeting;

    bool operator==(const LLMScenario &) const = default;

    static QString rawValue(Scope scope); // "meeting", "person", "project"
    static std::optional<Scope> scopeFromRawValue(QStringView text);
    static QString title(Scope scope);    // "По встрече", "По человеку", "По проекту"
    static QList<Scope> allScopes();

    // JSON form: {"id": 36-character UUID, "name", "prompt", "scope": raw value}. Reading: a
    // missing "id" gives a new identifier and a missing "scope" a meeting scenario; a missing
    // "name" or "prompt", a value of the wrong type or an unknown scope fails (none).
    nlohmann::json toJson() const;
    static std::optional<LLMScenario> fromJson(const nlohmann::json &json);

    // A JSON array of scenarios, and back. Reading goes element by element: an element that does
    // not decode is skipped and the others are kept; bytes that are no JSON array give none.
    static QByteArray encodeList(const QList<LLMScenario> &scenarios);
    struct DecodedList {
        QList<LLMScenario> scenarios;
        int skipped = 0; // elements that did not decode
    };
    static std::optional<DecodedList> decodeList(const QByteArray &bytes);
};

} // namespace sayloom
