#pragma once

#include "evaluation/EvalRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace sayloom {

class ModelContext;

namespace EvalHarness {

// The value of an "SL_…" switch: counts only when the whole text is one decimal number (optional
// sign, digits with a point, optional exponent); otherwise, and when absent, `fallback`.
double envDouble(const char *name, double fallback);
// The same reading of a text (none when it is not such a number).
std::optional<double> decimalNumber(const QString &text);

// The window gallery probe: long lines of the far side cut into overlapping windows, each matched
// against the named-people gallery, to find runs of windows that sound like another known person.
struct WindowBlock {
    double start = 0;
    double end = 0;
    QString label;          // the line's person, "?" without one
    bool recognized = true; // the label does not begin with "Собеседник"
};
struct WindowRef {
    int block = 0;
    double start = 0;
    double end = 0;
};
// A window's match: the person found and the distance; no name when nothing matched.
struct WindowMatch {
    std::optional<QString> name;
    float distance = 0;
};

struct WindowCandidates {
    QString url; // the system track
    QString title;
    QList<GalleryEntry> gallery;
    QList<WindowBlock> blocks;
    QList<WindowRef> windows;
};

// The windows of [start, end]: from start every `hop` while the start is before end − 0.2, each
// `length` long and cut at the end.
QList<std::pair<double, double>> lineWindows(double start, double end, double length, double hop);

// Reads the meeting (main thread): its system track ("Нет системной дорожки." and status 1
// without one), the gallery, and the far side's lines of at least `minimumLength` seconds with
// their windows.
WindowCandidates collectWindowCandidates(const QString &prefix, double minimumLength, ModelContext &context);

// The report of the matched windows: the run lines for standard output, the counters and the
// pairs "label → name" with their counts (most first, equal counts in text order).
struct WindowRunReport {
    QStringList lines;
    int recognizedRuns = 0;
    int unnamedRuns = 0;
    int strictRuns = 0;
    QList<std::pair<QString, int>> pairs;

    // "Офф-лейбл прогонов: …" and "Пары (метка → найденный): …".
    QString summary() const;
};
WindowRunReport windowRuns(const QList<WindowBlock> &blocks, const QList<QList<WindowMatch>> &matches);

// `--window-gallery`: the whole probe. Main thread; the embedding runs in its task.
void windowGallery(const QString &prefix);

} // namespace EvalHarness

} // namespace sayloom
