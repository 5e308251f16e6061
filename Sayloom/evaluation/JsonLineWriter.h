#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// A small writer of compact JSON in the order the caller writes it: keys as given, no spaces, a
// forward slash written as "\/", non-ASCII text as it is (UTF-8), numbers in their shortest form
// that reads back to the same value (32-bit values in the 32-bit shortest form). A number that is
// not finite has no JSON form: the writer remembers it and `isValid` turns false.
namespace sayloom {

class JsonLineWriter {
public:
    JsonLineWriter &beginObject();
    JsonLineWriter &endObject();
    JsonLineWriter &beginArray();
    JsonLineWriter &endArray();
    // The key of the next value inside an object.
    JsonLineWriter &key(const QString &name);

    JsonLineWriter &value(const QString &text);
    JsonLineWriter &value(double number);
    JsonLineWriter &value(float number);
    JsonLineWriter &value(qint64 number);
    JsonLineWriter &value(bool flag);

    bool isValid() const { return m_valid; }
    const QByteArray &bytes() const { return m_bytes; }

    static QByteArray quoted(const QString &text);
    // The shortest form, or none for a value that is not finite.
    static QByteArray number(double value);
    static QByteArray number(float value);

private:
    void separate();

    QByteArray m_bytes;
    bool m_needsComma = false;
    bool m_afterKey = false;
    bool m_valid = true;
};

} // namespace sayloom
