#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace sayloom {

// The payload of an in-application drag that names one record by its id. The bytes are the UTF-8
// JSON object {"id":"<36 upper-case UUID characters>"} without white space; the meeting and project
// kinds differ only in their MIME type, so bytes of one decode as the other.
template <class Kind>
struct RecordTransfer {
    QUuid id;

    static QString contentType() { return QString::fromLatin1(Kind::mimeType); }

    QByteArray encoded() const;
    // None when the bytes are not a JSON object whose "id" is a string holding a UUID (other
    // members are ignored).
    static std::optional<RecordTransfer> decoded(const QByteArray &bytes);

    // Drag data offering the payload under the kind's MIME type.
    std::unique_ptr<QMimeData> mimeData() const;
    // The payload carried by drop data under the kind's MIME type, if any.
    static std::optional<RecordTransfer> fromMimeData(const QMimeData &data);

    bool operator==(const RecordTransfer &) const = default;
};

struct MeetingTransferKind {
    static constexpr const char *mimeType = "application/x-sayloom-meeting-id";
};
struct ProjectTransferKind {
    static constexpr const char *mimeType = "application/x-sayloom-project-id";
};

using MeetingTransfer = RecordTransfer<MeetingTransferKind>;
using ProjectTransfer = RecordTransfer<ProjectTransferKind>;

namespace transferDetail {
QByteArray encodeID(const QUuid &id);
std::optional<QUuid> decodeID(const QByteArray &bytes);
} // namespace transferDetail

template <class Kind>
QByteArray RecordTransfer<Kind>::encoded() const
{
    return transferDetail::encodeID(id);
}

template <class Kind>
std::optional<RecordTransfer<Kind>> RecordTransfer<Kind>::decoded(const QByteArray &bytes)
{
    std::optional<QUuid> decodedID = transferDetail::decodeID(bytes);
    if (!decodedID)
        return std::nullopt;
    return RecordTransfer{*decodedID};
}

template <class Kind>
std::unique_ptr<QMimeData> RecordTransfer<Kind>::mimeData() const
{
    auto data = std::make_unique<QMimeData>();
    data->setData(contentType(), encoded());
    return data;
}

template <class Kind>
std::optional<RecordTransfer<Kind>> RecordTransfer<Kind>::fromMimeData(const QMimeData &data)
{
    if (!data.hasFormat(contentType()))
        return std::nullopt;
    return decoded(data.data(contentType()));
}

} // namespace sayloom
