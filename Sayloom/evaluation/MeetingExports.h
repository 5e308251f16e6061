#pragma once

#include "evaluation/EvalRecords.h"
#include "evaluation/SpanMode.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace sayloom {

class ModelContext;

namespace EvalHarness {

// `--export-meeting`: the gold record of one meeting, to the given path or
// "eval/gold-<token>.json", and its line counts on standard error. Main thread.
void exportGoldMeeting(const QString &prefix, const std::optional<QString> &output);

// The line counts of a gold record: all lines, the far side's (not the owner's) and the distinct
// speakers among them ("?" counting once).
struct GoldCounts {
    int total = 0;
    int system = 0;
    int owner = 0;
    int systemSpeakers = 0;
    bool operator==(const GoldCounts &) const = default;
};
GoldCounts goldCounts(const GoldMeeting &gold);

// Where `--export-spans` reads its audio and what it names its output: an existing file is
// itself ("eval/spans-<name without its last extension><suffix>.json"); anything else is a
// meeting id prefix, whose "system.m4a" it takes ("eval/spans-<token><suffix>.json"). A meeting
// without that file writes its line and ends the command with status 1.
struct SpanTarget {
    QString audio; // absolute path
    QString defaultOutput;
};
SpanTarget resolveSpanTarget(const QString &target, const QString &suffix, ModelContext *context);

// `--export-spans`: diarizes the audio with the chosen diarizer and writes the span file.
void exportSpans(const QString &target, const std::optional<QString> &output, EvalDiarizer diarizer);

// Every named person other than the owner with at least one voiceprint, in fetch order. A failed
// fetch writes "Не удалось прочитать людей из базы." and ends the command with status 1.
QList<GalleryEntry> namedGallery(ModelContext &context);

// `--export-gallery`: the named-people gallery to the given path or "eval/gallery.json".
void exportGallery(const std::optional<QString> &output);

// The [start, end] pairs of a ranges file; none when it is not a list of two-number lists.
std::optional<QList<std::pair<double, double>>> parseRanges(const QByteArray &bytes);

// `--embed-ranges`: one embedding (or null) per range of the ranges file, written as a JSON list.
void embedRanges(const QString &audio, const QString &ranges, const QString &output);

} // namespace EvalHarness

} // namespace sayloom
