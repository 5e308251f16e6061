#include "evaluation/JsonLineWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sayloom {

void JsonLineWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_needsComma)
        m_bytes.append(',');
}

JsonLineWriter &JsonLineWriter::beginObject()
{
    separate();
    m_bytes.append('{');
    m_needsComma = false;
    return *this;
}

JsonLineWriter &JsonLineWriter::endObject()
{
    m_bytes.append('}');
    m_needsComma = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::beginArray()
{
    separate();
    m_bytes.append('[');
    m_needsComma = false;
    return *this;
}

JsonLineWriter &JsonLineWriter::endArray()
{
    m_bytes.append(']');
    m_needsComma = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::key(const QString &name)
{
    separate();
    m_bytes.append(quoted(name));
    m_bytes.append(':');
    m_afterKey = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::value(const QString &text)
{
    separate();
    m_bytes.append(quoted(text));
    m_needsComma = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::value(double number)
{
    separate();
    const QByteArray text = JsonLineWriter::number(number);
    if (text.isEmpty())
        m_valid = false;
    m_bytes.append(text.isEmpty() ? QByteArray("null") : text);
    m_needsComma = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::value(float number)
{
    separate();
    const QByteArray text = JsonLineWriter::number(number);
    if (text.isEmpty())
        m_valid = false;
    m_bytes.append(text.isEmpty() ? QByteArray("null") : text);
    m_needsComma = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::value(qint64 number)
{
    separate();
    m_bytes.append(QByteArray::number(number));
    m_needsComma = true;
    return *this;
}

JsonLineWriter &JsonLineWriter::value(bool flag)
{
    separate();
    m_bytes.append(flag ? "true" : "false");
    m_needsComma = true;
    return *this;
}

QByteArray JsonLineWriter::quoted(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out.append(escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray JsonLineWriter::number(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return QByteArray("0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

QByteArray JsonLineWriter::number(float value)
{
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return QByteArray("0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}

} // namespace sayloom
