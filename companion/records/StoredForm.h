#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// Strict reading of a record's storage form, keyed by its field names: a required key that is
// missing or of the wrong JSON type, or an optional key of the wrong type, spoils the whole record.
// Each reader gives a default after a failure; `ok()` says whether every read succeeded.
class StoredReader {
public:
    explicit StoredReader(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_ok; }

    QString string(const QString &key);
    double number(const QString &key);
    qint64 integer(const QString &key);
    bool boolean(const QString &key);
    QJsonObject object(const QString &key);
    QList<QString> strings(const QString &key);
    QList<QJsonObject> objects(const QString &key);

    std::optional<QString> optionalString(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    std::optional<bool> optionalBoolean(const QString &key);
    std::optional<QJsonObject> optionalObject(const QString &key);

    // Reads a nested record with its own reader; a failure there spoils this record too.
    template <class Record>
    Record record(const QString &key)
    {
        std::optional<Record> value = Record::fromStoredJson(object(key));
        if (!value) {
            m_ok = false;
            return Record();
        }
        return std::move(*value);
    }
    template <class Record>
    std::optional<Record> optionalRecord(const QString &key)
    {
        const std::optional<QJsonObject> nested = optionalObject(key);
        if (!nested)
            return std::nullopt;
        std::optional<Record> value = Record::fromStoredJson(*nested);
        if (!value)
            m_ok = false;
        return value;
    }
    template <class Record>
    QList<Record> records(const QString &key)
    {
        QList<Record> list;
        const QJsonValue value = m_object.value(key);
        if (!value.isArray()) {
            m_ok = false;
            return list;
        }
        for (const QJsonValue &element : value.toArray()) {
            std::optional<Record> item = element.isObject() ? Record::fromStoredJson(element.toObject())
                                                            : std::optional<Record>();
            if (!item) {
                m_ok = false;
                return {};
            }
            list.append(std::move(*item));
        }
        return list;
    }

private:
    bool present(const QString &key) const;

    const QJsonObject &m_object;
    bool m_ok = true;
};

namespace StoredForm {

template <class T>
void insertOptional(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, *value);
}

template <class Record>
QJsonArray array(const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &record : records)
        array.append(record.toJson());
    return array;
}

QJsonArray stringArray(const QList<QString> &strings);

} // namespace StoredForm

} // namespace sayloom
