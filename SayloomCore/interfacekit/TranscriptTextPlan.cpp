#include "interfacekit/TranscriptTextPlan.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace sayloom {

namespace TranscriptTextPlan {

QList<Paragraph> render(const QList<UtteranceGroup::Part> &parts)
{
    QList<Paragraph> paragraphs;
    enum class Pending { none, space, newParagraph } pending = Pending::none;
    for (const UtteranceGroup::Part &part : parts) {
        if (std::holds_alternative<UtteranceGroup::ParagraphBreak>(part)) {
            if (pending != Pending::none)
                pending = Pending::newParagraph;
            continue;
        }
        if (paragraphs.isEmpty() || pending == Pending::newParagraph)
            paragraphs.append({{}, !paragraphs.isEmpty()});
        else if (pending == Pending::space)
            paragraphs.last().runs.append({QStringLiteral(" "), false});
        if (const auto *speech = std::get_if<UtteranceGroup::Speech>(&part))
            paragraphs.last().runs.append({speech->text, false});
        else if (const auto *interjection = std::get_if<UtteranceGroup::Interjection>(&part))
            paragraphs.last().runs.append({u'(' + interjection->label + QStringLiteral(": ") + interjection->text + u')', true});
        pending = Pending::space;
    }
    return paragraphs;
}

QString plainText(const QList<Paragraph> &paragraphs)
{
    QStringList texts;
    for (const Paragraph &paragraph : paragraphs) {
        QString text;
        for (const Run &run : paragraph.runs)
            text += run.text;
        texts.append(text);
    }
    return texts.join(u'\n');
}

} // namespace TranscriptTextPlan

std::optional<TranscriptMeasureCache::Measurement> TranscriptMeasureCache::exact(double width) const
{
    for (const Measurement &measurement : m_measured) {
        if (measurement.width == width)
            return measurement;
    }
    return std::nullopt;
}

std::optional<TranscriptMeasureCache::Measurement> TranscriptMeasureCache::nearest(double width) const
{
    std::optional<Measurement> best;
    for (const Measurement &measurement : m_measured) {
        if (!best || std::abs(measurement.width - width) < std::abs(best->width - width))
            best = measurement;
    }
    return best;
}

void TranscriptMeasureCache::insert(const Measurement &measurement)
{
    m_measured.prepend(measurement);
    if (m_measured.size() > capacity)
        m_measured.removeLast();
}

double TranscriptMeasureCache::estimate(const Measurement &known, double width, double lineHeight)
{
    const double height = known.height;
    if (width > 0 && lineHeight > 0 && height > 0 && !(known.usedWidth <= width && height <= 1.5 * lineHeight)) {
        const double lines = std::ceil(height * known.usedWidth / width / lineHeight - 0.01);
        return lineHeight * std::max(lines, 1.0);
    }
    return height;
}

TranscriptResizeEpoch &TranscriptResizeEpoch::shared()
{
    static TranscriptResizeEpoch *epoch = new TranscriptResizeEpoch;
    return *epoch;
}

void TranscriptResizeEpoch::bump()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        ++m_value;
        Q_EMIT valueChanged(m_value);
    });
}

} // namespace sayloom
