#pragma once

#include "editing/UtteranceGroup.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace sayloom {

// How one transcript row is written: paragraphs of runs, joined by single spaces; a run of
// paragraph breaks between two parts is one new paragraph, breaks at either end vanish. Every
// paragraph after the first is drawn with space before it.
namespace TranscriptTextPlan {

struct Run {
    QString text;
    bool interjection = false;   // "(name: text)": italic callout type, always the secondary colour
    bool operator==(const Run &) const = default;
};

struct Paragraph {
    QList<Run> runs;
    bool spaced = false;   // 8 points of space before it
    bool operator==(const Paragraph &) const = default;
};

QList<Paragraph> render(const QList<UtteranceGroup::Part> &parts);
// The row's text as plain characters, paragraphs joined by "\n".
QString plainText(const QList<Paragraph> &paragraphs);

} // namespace TranscriptTextPlan

// Exact heights of one row at recent widths (newest first, at most 4) and, during a live resize,
// an estimate from the nearest of them that keeps the text's area in whole lines.
class TranscriptMeasureCache {
public:
    struct Measurement {
        double width = 0;
        double height = 0;
        double usedWidth = 0;
        bool operator==(const Measurement &) const = default;
    };
    static constexpr int capacity = 4;

    std::optional<Measurement> exact(double width) const;
    // Nearest width to the wanted one (the newest wins a tie); none when nothing is cached.
    std::optional<Measurement> nearest(double width) const;
    void insert(const Measurement &measurement);
    void clear() { m_measured.clear(); }
    bool isEmpty() const { return m_measured.isEmpty(); }
    const QList<Measurement> &measured() const { return m_measured; }
    double newestHeight(double fallback) const { return m_measured.isEmpty() ? fallback : m_measured.first().height; }

    // The height at width `width` of a text measured as `known`, in whole lines of `lineHeight`;
    // a single line that already fits keeps its height.
    static double estimate(const Measurement &known, double width, double lineHeight);

private:
    QList<Measurement> m_measured;
};

// One counter for the whole program: each increase asks every transcript row to measure again.
// Bumps requested within one turn of the event loop raise it once.
class TranscriptResizeEpoch : public QObject {
    Q_OBJECT
public:
    static TranscriptResizeEpoch &shared();

    int value() const { return m_value; }
    void bump();

Q_SIGNALS:
    void valueChanged(int value);

private:
    TranscriptResizeEpoch() = default;
    int m_value = 0;
    bool m_scheduled = false;
};

} // namespace sayloom
