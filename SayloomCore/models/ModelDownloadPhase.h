#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

// What a model download is doing, reported with each progress step.
class ModelDownloadPhase {
public:
    // Files or bytes transferred so far and expected in all, in the source's own unit.
    struct Downloading {
        qint64 completed = 0;
        qint64 total = 0;
        bool operator==(const Downloading &) const = default;
    };
    // The list of files (or the mirror's checksum list) is being fetched.
    struct Listing {
        bool operator==(const Listing &) const = default;
    };
    // The transfer is over and the model is being prepared (unpacked, checked).
    struct Compiling {
        bool operator==(const Compiling &) const = default;
    };

    static ModelDownloadPhase downloading(qint64 completed, qint64 total) { return {Downloading{completed, total}}; }
    static ModelDownloadPhase listing() { return {Listing{}}; }
    static ModelDownloadPhase compiling() { return {Compiling{}}; }

    bool isDownloading() const { return std::holds_alternative<Downloading>(value); }
    bool isListing() const { return std::holds_alternative<Listing>(value); }
    bool isCompiling() const { return std::holds_alternative<Compiling>(value); }

    // "listing", "compiling" or "downloading(completed: 3, total: 10)".
    QString description() const;

    bool operator==(const ModelDownloadPhase &) const = default;

    std::variant<Downloading, Listing, Compiling> value;
};

// One progress step of a model fetch.
struct ModelProgressReport {
    double fraction = 0;        // share of the whole fetch, 0 to 1
    qint64 received = 0;        // bytes (or units) so far; 0 when the source does not count them
    qint64 expected = 0;        // bytes (or units) in all; 0 when unknown
    std::optional<ModelDownloadPhase> phase;

    bool operator==(const ModelProgressReport &) const = default;
};

// Called on the download's thread; a handler that touches interface state hops to the main thread.
using ModelProgressHandler = std::function<void(const ModelProgressReport &report)>;

} // namespace sayloom
