#include "entry/RetranscribeDump.h"

#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "store/Record.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::RetranscribeDump {

namespace {

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Ordering by Unicode scalar values of the composed text.
std::u32string scalars(const QString &text)
{
    const QList<uint> points = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(points.cbegin(), points.cend());
}

} // namespace

Snapshot Snapshot::of(const Meeting &meeting)
{
    Snapshot snapshot;
    snapshot.processingState = meeting.processingState();
    snapshot.micTrackTruncated = meeting.micTrackTruncated();
    snapshot.systemTrackTruncated = meeting.systemTrackTruncated();
    snapshot.recordingInterrupted = meeting.recordingInterrupted();
    snapshot.hasSummary = meeting.summary().has_value();
    snapshot.recognitionLog = meeting.recognitionLog();
    for (const Utterance &utterance : liveModels(meeting.utterances())) {
        Line line;
        line.start = utterance.start();
        line.end = utterance.end();
        line.text = utterance.text();
        line.speaker = utterance.speakerName();
        const std::optional<Speaker> speaker = utterance.speaker();
        if (speaker && speaker->isLive() && !speaker->isDeleted()) {
            line.speakerIsNamed = speaker->isNamed();
            line.speakerIsLocalUser = speaker->isLocalUser();
        }
        line.recognitionDistance = utterance.recognitionDistance();
        line.embedding = utterance.embedding();
        snapshot.lines.append(line);
    }
    for (const Speaker &speaker : liveModels(meeting.participantSpeakers()))
        snapshot.participants.append({speaker.name(), speaker.isNamed(), speaker.isLocalUser(), speaker.voiceprintCount()});
    return snapshot;
}

QString embeddingFingerprint(const std::optional<QByteArray> &embedding)
{
    if (!embedding || embedding->isEmpty())
        return u"—"_s;
    const QByteArray digest = QCryptographicHash::hash(*embedding, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(6).toHex());
}

QString normalizedLogLine(const QString &input)
{
    static const QRegularExpression date(u"\\(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\\)"_s,
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression elapsed(u"(за|через) \\d+\\.\\d с"_s,
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString line = input;
    line.replace(date, u"(<дата>)"_s);
    line.replace(elapsed, u"\\1 <t>"_s);
    QString marker;
    if (line.contains(u"Знакомые голоса в базе ("_s))
        marker = u"): "_s;
    else if (line.contains(u"расстояния: "_s))
        marker = u"расстояния: "_s;
    else
        return line;
    const qsizetype at = line.lastIndexOf(marker);
    const qsizetype restStart = at + marker.size();
    QStringList pieces = line.mid(restStart).split(u", "_s);
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const QString &a, const QString &b) { return scalars(a) < scalars(b); });
    return line.left(restStart) + pieces.join(u", "_s);
}

QString Snapshot::text() const
{
    QStringList out;
    out.append(u"фаза: "_s + processingState);
    out.append(u"обрыв микрофона: "_s + flag(micTrackTruncated));
    out.append(u"обрыв системной: "_s + flag(systemTrackTruncated));
    out.append(u"запись прервана: "_s + flag(recordingInterrupted));
    out.append(u"саммари есть: "_s + flag(hasSummary));

    out.append(u"участники ("_s + QString::number(participants.size()) + u"):"_s);
    QList<Participant> people = participants;
    std::stable_sort(people.begin(), people.end(), [](const Participant &a, const Participant &b) {
        const std::u32string left = scalars(a.name);
        const std::u32string right = scalars(b.name);
        if (left != right)
            return left < right;
        return a.voiceprintCount < b.voiceprintCount;
    });
    for (const Participant &person : std::as_const(people))
        out.append(u"  "_s + person.name + u" named="_s + flag(person.isNamed) + u" local="_s + flag(person.isLocalUser)
                   + u" отпечатков="_s + QString::number(person.voiceprintCount));

    out.append(u"реплики ("_s + QString::number(lines.size()) + u"):"_s);
    QList<qsizetype> order;
    for (qsizetype i = 0; i < lines.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [this](qsizetype left, qsizetype right) {
        const Line &a = lines[left];
        const Line &b = lines[right];
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        const std::u32string leftText = scalars(a.text);
        const std::u32string rightText = scalars(b.text);
        if (leftText != rightText)
            return leftText < rightText;
        return scalars(a.speaker) < scalars(b.speaker);
    });
    for (const qsizetype index : std::as_const(order)) {
        const Line &line = lines[index];
        out.append(QString::asprintf("  %.3f–%.3f", line.start, line.end) + u" ["_s + line.speaker + u" named="_s
                   + flag(line.speakerIsNamed) + u" local="_s + flag(line.speakerIsLocalUser) + u"] d="_s
                   + (line.recognitionDistance ? QString::asprintf("%.4f", double(*line.recognitionDistance)) : u"—"_s)
                   + u" emb="_s + embeddingFingerprint(line.embedding) + u' ' + line.text);
    }

    out.append(u"журнал распознавания:"_s);
    if (recognitionLog && !recognitionLog->isEmpty())
        for (const QString &piece : recognitionLog->split(u'\n'))
            out.append(u"  "_s + normalizedLogLine(piece));
    return out.join(u'\n') + u'\n';
}

} // namespace sayloom::RetranscribeDump
