#include "speech/TokenSegmenter.h"

#include <cmath>

namespace sayloom::TokenSegmenter {

namespace {

const QChar wordMarker(0x2581);

bool beginsWord(const QString &text)
{
    return text.startsWith(wordMarker) || text.startsWith(QLatin1Char(' '));
}

bool hasLetterOrNumber(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

bool endsSentence(const QString &tokenText)
{
    QString text = tokenText;
    text.replace(wordMarker, QLatin1Char(' '));
    qsizetype last = text.size();
    while (last > 0 && (text.at(last - 1) == QLatin1Char(' ') || text.at(last - 1) == QLatin1Char('\t')))
        --last;
    qsizetype first = 0;
    while (first < last && (text.at(first) == QLatin1Char(' ') || text.at(first) == QLatin1Char('\t')))
        ++first;
    if (first >= last)
        return false;
    return sentenceEnds().contains(text.at(last - 1));
}

QList<TranscriptSegment> fallback(const QString &trimmedText, double duration, double offset)
{
    if (trimmedText.isEmpty())
        return {};
    const double length = (std::isnan(duration) || duration < 0) ? 0.0 : duration;
    return {TranscriptSegment{offset, offset + length, trimmedText}};
}

} // namespace

const QList<QChar> &sentenceEnds()
{
    static const QList<QChar> ends{QLatin1Char('.'), QLatin1Char('!'), QLatin1Char('?'), QChar(0x2026)};
    return ends;
}

QString joinTokens(const QList<Token> &tokens)
{
    QString joined;
    for (const Token &token : tokens) {
        QString text = token.text;
        text.replace(wordMarker, QLatin1Char(' '));
        joined += text;
    }
    static const QList<QChar> separators{QLatin1Char(' '), QLatin1Char('\n'), QLatin1Char('\t')};
    QStringList pieces;
    QString piece;
    for (const QChar c : joined) {
        if (separators.contains(c)) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' ')).trimmed();
}

QList<TranscriptSegment> segment(const std::optional<QList<Token>> &tokens, const QString &text,
                                 double duration, double offset)
{
    const QString trimmed = text.trimmed();
    if (!tokens || tokens->isEmpty())
        return fallback(trimmed, duration, offset);

    QList<TranscriptSegment> segments;
    QList<Token> run;
    auto closeRun = [&] {
        if (!run.isEmpty()) {
            const QString runText = joinTokens(run);
            if (hasLetterOrNumber(runText))
                segments.append({offset + run.first().start, offset + run.last().end, runText});
        }
        run.clear();
    };
    for (const Token &token : *tokens) {
        if (!run.isEmpty()) {
            const Token &previous = run.last();
            if (token.start - previous.end >= pauseGap)
                closeRun();
            else if (endsSentence(previous.text) && beginsWord(token.text))
                closeRun();
        }
        run.append(token);
    }
    closeRun();
    if (segments.isEmpty())
        return fallback(trimmed, duration, offset);
    return segments;
}

QList<TranscriptSegment> words(const std::optional<QList<Token>> &tokens, double offset)
{
    if (!tokens || tokens->isEmpty())
        return {};
    QList<TranscriptSegment> result;
    QList<Token> run;
    auto closeRun = [&] {
        if (!run.isEmpty()) {
            const QString runText = joinTokens(run);
            if (!runText.isEmpty())
                result.append({offset + run.first().start, offset + run.last().end, runText});
        }
        run.clear();
    };
    for (const Token &token : *tokens) {
        if (beginsWord(token.text))
            closeRun();
        run.append(token);
    }
    closeRun();
    return result;
}

} // namespace sayloom::TokenSegmenter
