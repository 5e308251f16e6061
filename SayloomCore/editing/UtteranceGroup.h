#pragma once

#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

// A run of consecutive transcript lines of one speaker, read as one block: short remarks of other
// voices inside the run are carried as interjections, and a long run is cut into paragraphs at
// sentence ends. Groups are snapshots computed from the lines on demand; a group refers to its
// speaker record without owning anything.
class UtteranceGroup {
public:
    // The displayed text of one of the group's own lines, trimmed.
    struct Speech {
        QString text;
        bool operator==(const Speech &) const = default;
    };
    // A short line of another voice: that line's speaker label and its displayed text, trimmed.
    struct Interjection {
        QString label;
        QString text;
        bool operator==(const Interjection &) const = default;
    };
    struct ParagraphBreak {
        bool operator==(const ParagraphBreak &) const = default;
    };
    using Part = std::variant<Speech, Interjection, ParagraphBreak>;

    using LineText = std::function<QString(const Utterance &)>;

    // When a paragraph ends inside a run of one speaker. Lengths are UTF-16 code units of the
    // recognised texts.
    struct ParagraphRule {
        // No break below this length; also the limit of the short-tail rule.
        static constexpr int minLength = 150;
        // A pause of at least this many seconds allows a break at a sentence end.
        static constexpr double minPause = 1.5;
        // From this length a break is taken at a sentence end whatever the pause.
        static constexpr int maxLength = 500;
        // ".", "!", "?" and "…".
        static const QList<QChar> &sentenceEnds();
        // Whether a paragraph of `length` whose last line is `previousText` ends before a line that
        // starts `pause` seconds later. Trailing white space and closing quotes ("»", '"') are
        // looked through to find the sentence end.
        static bool shouldBreak(qsizetype length, const QString &previousText, double pause);
    };

    UtteranceGroup(QUuid id, std::optional<Speaker> speaker, double start, double end, QList<Part> parts, QList<QUuid> memberIDs);

    // Groups the lines in the order given (as a rule by start). `lineText` gives the text a line
    // shows; lengths, breaks and the interjection test read the recognised text.
    static QList<UtteranceGroup> build(const QList<Utterance> &lines, const LineText &lineText = defaultLineText);
    // `build` with the default line text.
    static QList<UtteranceGroup> paragraphs(const QList<Utterance> &lines);
    // The corrected text whenever one is set (even empty), else the recognised text.
    static QString defaultLineText(const Utterance &line);
    // The recognised text, trimmed.
    static QString sourceText(const Utterance &line);
    // The number of runs of letters and numbers, which decides whether another voice's line is
    // short enough (at most 3) to be an interjection. Not the word count of `UtteranceSplit`.
    static int shortLineWordCount(const QString &text);
    // "?" without a speaker, "Я" for the local user, else the speaker's stored name as it is.
    static QString speakerLabel(const std::optional<Speaker> &speaker);
    // The text made safe to start a Markdown line: list, heading and quote markers are escaped.
    static QString escapeMarkdownLineStart(const QString &text);

    QUuid id() const { return m_id; }
    const std::optional<Speaker> &speaker() const { return m_speaker; }
    double start() const { return m_start; }
    double end() const { return m_end; }
    const QList<Part> &parts() const { return m_parts; }
    const QList<QUuid> &memberIDs() const { return m_memberIDs; }

    QString speakerLabel() const { return speakerLabel(m_speaker); }
    // The parts as one text: interjections read "(label: text)", pieces are joined by spaces and
    // a paragraph break by `separator`. With a line feed in the separator, a piece that starts a
    // new paragraph is escaped for Markdown (the first piece never is).
    QString joinedText(const QString &separator) const;
    // The joined text with a space for every paragraph break.
    QString plainText() const;
    // "Анна: Начнём. (Я: Да) Первый пункт."
    QString transcriptLine() const;
    // One Markdown block: "**[01:15] Анна:** …" or, without the timestamp, "**Анна:** …", with
    // paragraphs separated by an empty line.
    QString markdownLine(bool withTimestamp) const;

    bool operator==(const UtteranceGroup &) const = default;

private:
    QUuid m_id;
    std::optional<Speaker> m_speaker;
    double m_start = 0;
    double m_end = 0;
    QList<Part> m_parts;
    QList<QUuid> m_memberIDs;
};

} // namespace sayloom
