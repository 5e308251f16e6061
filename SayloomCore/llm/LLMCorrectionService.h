#pragma once

#include "foundation/Error.h"
#include "llm/CommandLineTool.h"
#include "llm/DefaultPrompts.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace sayloom {

// The client of the language model. What lives here so far is its configuration: the settings
// of one language-model operation as a plain value, built from the settings at the start of each
// operation.
class LLMCorrectionService {
public:
    // Where the calls go: HTTP requests to the configured endpoint, or a local command-line chat
    // tool started as a child process.
    struct Backend {
        struct HttpAPI {
            bool operator==(const HttpAPI &) const = default;
        };
        std::variant<HttpAPI, CLISpec> value;

        static Backend httpAPI() { return Backend{HttpAPI{}}; }
        static Backend cli(CLISpec spec) { return Backend{std::move(spec)}; }
        bool isCLI() const { return std::holds_alternative<CLISpec>(value); }
        const CLISpec *cliSpec() const { return std::get_if<CLISpec>(&value); }
        bool operator==(const Backend &) const = default;
    };

    // Why no configuration could be built although the language model is set up.
    class ConfigurationError : public Error {
    public:
        using Error::Error;
        // The key would travel unencrypted to a computer other than this one.
        static ConfigurationError insecureKeyTransport(const QString &host);
    };

    struct Config {
        QUrl baseURL;                  // the endpoint; "cli://local" (never contacted) for a tool
        std::optional<QString> apiKey; // none: no authorisation header
        QString model;
        Backend backend = Backend::httpAPI();
        bool correctText = true;
        bool removeFillers = false;
        bool summarize = false;
        bool suggestTitle = false;
        QString summaryPrompt = DefaultPrompts::summary();
        QString titlePrompt = DefaultPrompts::title();

        bool operator==(const Config &) const = default;

        // The configuration from the settings, or none when the language model is switched off or
        // not completely set up, or when the configuration is refused (see fromSettingsChecked;
        // the refusal is logged). Reads the settings and the key afresh.
        static std::optional<Config> fromSettings();
        // The same, but a refusal throws ConfigurationError with the notice to show: a key is
        // never sent over plain http to a host other than this computer's loopback.
        static std::optional<Config> fromSettingsChecked();
    };
};

} // namespace sayloom
