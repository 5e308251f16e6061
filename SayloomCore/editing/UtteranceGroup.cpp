#include "editing/UtteranceGroup.h"

#include "editing/Graphemes.h"
#include "editing/RussianTexts.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int maxInterjectionWords = 3;

// The line's speaker while it still belongs to the store; a deleted one reads as none.
std::optional<Speaker> lineSpeaker(const Utterance &line)
{
    std::optional<Speaker> speaker = line.speaker();
    if (speaker && !speaker->isLive())
        return std::nullopt;
    return speaker;
}

// Neither has a speaker, or both have one with the same id.
bool sameSpeaker(const std::optional<Speaker> &a, const std::optional<Speaker> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->id() == b->id();
}

bool isShort(const Utterance &line)
{
    return UtteranceGroup::shortLineWordCount(line.text()) <= maxInterjectionWords;
}

// Steps 4 to 6 of closing a group: a short last paragraph joins the one before it, empty texts go,
// and no break is left at either end or next to another break.
QList<UtteranceGroup::Part> cleanedParts(QList<UtteranceGroup::Part> parts, qsizetype length)
{
    using Part = UtteranceGroup::Part;
    using ParagraphBreak = UtteranceGroup::ParagraphBreak;
    if (length < UtteranceGroup::ParagraphRule::minLength) {
        for (qsizetype i = parts.size() - 1; i >= 0; --i) {
            if (std::holds_alternative<ParagraphBreak>(parts[i])) {
                parts.removeAt(i);
                break;
            }
        }
    }
    QList<Part> kept;
    kept.reserve(parts.size());
    for (const Part &part : parts) {
        if (const auto *speech = std::get_if<UtteranceGroup::Speech>(&part); speech && speech->text.isEmpty())
            continue;
        if (const auto *remark = std::get_if<UtteranceGroup::Interjection>(&part); remark && remark->text.isEmpty())
            continue;
        if (std::holds_alternative<ParagraphBreak>(part)
            && (kept.isEmpty() || std::holds_alternative<ParagraphBreak>(kept.last())))
            continue;
        kept.append(part);
    }
    if (!kept.isEmpty() && std::holds_alternative<ParagraphBreak>(kept.last()))
        kept.removeLast();
    return kept;
}

} // namespace

const QList<QChar> &UtteranceGroup::ParagraphRule::sentenceEnds()
{
    static const QList<QChar> ends = {u'.', u'!', u'?', QChar(0x2026)};
    return ends;
}

bool UtteranceGroup::ParagraphRule::shouldBreak(qsizetype length, const QString &previousText, double pause)
{
    if (length < minLength)
        return false;
    const QList<QStringView> characters = graphemes(previousText);
    for (qsizetype i = characters.size() - 1; i >= 0; --i) {
        const QStringView character = characters[i];
        if (isWhiteSpace(character) || character == u"»" || character == u"\"")
            continue;
        const bool sentenceEnd = character.size() == 1 && sentenceEnds().contains(character[0]);
        return sentenceEnd && (pause >= minPause || length >= maxLength);
    }
    return false;
}

UtteranceGroup::UtteranceGroup(QUuid id, std::optional<Speaker> speaker, double start, double end, QList<Part> parts,
                               QList<QUuid> memberIDs)
    : m_id(id), m_speaker(std::move(speaker)), m_start(start), m_end(end), m_parts(std::move(parts)),
      m_memberIDs(std::move(memberIDs))
{
}

QList<UtteranceGroup> UtteranceGroup::build(const QList<Utterance> &lines, const LineText &lineText)
{
    QList<UtteranceGroup> groups;
    qsizetype i = 0;
    while (i < lines.size()) {
        const Utterance &first = lines[i];
        const std::optional<Speaker> speaker = lineSpeaker(first);
        QList<Part> parts = {Speech{lineText(first).trimmed()}};
        QList<QUuid> members = {first.id()};
        double previousEnd = first.end();
        QString previousSource = sourceText(first);
        qsizetype length = previousSource.size();
        ++i;

        while (i < lines.size()) {
            const Utterance &line = lines[i];
            if (sameSpeaker(lineSpeaker(line), speaker)) {
                const QString source = sourceText(line);
                if (!source.isEmpty()) {
                    if (ParagraphRule::shouldBreak(length, previousSource, line.start() - previousEnd)) {
                        parts.append(ParagraphBreak{});
                        length = 0;
                    }
                    length += source.size() + 1;
                    previousSource = source;
                }
                parts.append(Speech{lineText(line).trimmed()});
                members.append(line.id());
                previousEnd = line.end();
                ++i;
                continue;
            }
            if (!isShort(line))
                break;
            // A run of short lines of other voices is taken in only when the group's speaker
            // speaks again right after it.
            qsizetype j = i;
            while (j < lines.size() && !sameSpeaker(lineSpeaker(lines[j]), speaker) && isShort(lines[j]))
                ++j;
            if (j == lines.size() || !sameSpeaker(lineSpeaker(lines[j]), speaker))
                break;
            for (qsizetype k = i; k < j; ++k)
                parts.append(Interjection{speakerLabel(lineSpeaker(lines[k])), lineText(lines[k]).trimmed()});
            i = j;
        }

        groups.append(UtteranceGroup(first.id(), speaker, first.start(), previousEnd, cleanedParts(std::move(parts), length),
                                     std::move(members)));
    }
    return groups;
}

QList<UtteranceGroup> UtteranceGroup::paragraphs(const QList<Utterance> &lines)
{
    return build(lines, defaultLineText);
}

QString UtteranceGroup::defaultLineText(const Utterance &line)
{
    return line.displayText();
}

QString UtteranceGroup::sourceText(const Utterance &line)
{
    return line.text().trimmed();
}

int UtteranceGroup::shortLineWordCount(const QString &text)
{
    int count = 0;
    bool inWord = false;
    for (const QStringView character : graphemes(text)) {
        const bool wordCharacter = isLetterOrNumber(character);
        if (wordCharacter && !inWord)
            ++count;
        inWord = wordCharacter;
    }
    return count;
}

QString UtteranceGroup::speakerLabel(const std::optional<Speaker> &speaker)
{
    if (!speaker)
        return u"?"_s;
    return speaker->displayName();
}

QString UtteranceGroup::escapeMarkdownLineStart(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QList<QStringView> characters = graphemes(text);
    static const QStringList markers = {u"-"_s, u"*"_s, u"+"_s, u"#"_s, u">"_s};
    if (markers.contains(characters.first()))
        return u"\\"_s + text;
    qsizetype digits = 0;
    while (digits < characters.size() && isNumber(characters[digits]))
        ++digits;
    if (digits == 0 || digits == characters.size())
        return text;
    const QStringView next = characters[digits];
    if (next != u"." && next != u")")
        return text;
    const qsizetype position = next.data() - text.constData();
    return text.first(position) + u'\\' + text.sliced(position);
}

QString UtteranceGroup::joinedText(const QString &separator) const
{
    const bool escaping = separator.contains(u'\n');
    QString result;
    QString pending;
    for (const Part &part : m_parts) {
        QString piece;
        if (const auto *speech = std::get_if<Speech>(&part)) {
            piece = speech->text;
        } else if (const auto *remark = std::get_if<Interjection>(&part)) {
            piece = u"("_s + remark->label + u": "_s + remark->text + u")"_s;
        } else {
            if (!result.isEmpty())
                pending = separator;
            continue;
        }
        if (escaping && pending == separator)
            piece = escapeMarkdownLineStart(piece);
        result += pending + piece;
        pending = u" "_s;
    }
    return result;
}

QString UtteranceGroup::plainText() const
{
    return joinedText(u" "_s);
}

QString UtteranceGroup::transcriptLine() const
{
    return speakerLabel() + u": "_s + plainText();
}

QString UtteranceGroup::markdownLine(bool withTimestamp) const
{
    const QString text = joinedText(u"\n\n"_s);
    if (withTimestamp)
        return u"**["_s + timestampText(m_start) + u"] "_s + speakerLabel() + u":** "_s + text;
    return u"**"_s + speakerLabel() + u":** "_s + text;
}

} // namespace sayloom
