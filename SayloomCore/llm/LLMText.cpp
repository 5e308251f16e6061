#include "llm/LLMText.h"

#include "foundation/UnicodeText.h"

#include <QStringDecoder>

namespace sayloom::LLMText {

QString decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

QString trimmedHorizontally(QStringView text)
{
    return trimmedOfSpaces(text);
}

QString outerObject(const QString &text)
{
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open >= 0 && close >= 0 && open < close)
        return text.mid(open, close - open + 1);
    return text;
}

} // namespace sayloom::LLMText
