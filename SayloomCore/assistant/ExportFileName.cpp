#include "assistant/ExportFileName.h"

#include "editing/Graphemes.h"

using namespace Qt::StringLiterals;

namespace sayloom {

QString exportFileName(const QString &title, Date date, const QString &extension)
{
    QString safeTitle = title;
    safeTitle.replace(u'/', u'-').replace(u':', u'-');
    const QString tail = u' ' + date.toDateTime().toString(u"yyyy-MM-dd"_s) + extension;
    qsizetype room = maximumFileNameBytes - tail.toUtf8().size();
    if (safeTitle.toUtf8().size() <= room)
        return safeTitle + tail;
    QString shortened;
    for (QStringView character : graphemes(safeTitle)) {
        const qsizetype bytes = character.toUtf8().size();
        if (bytes > room)
            break;
        shortened += character;
        room -= bytes;
    }
    return shortened + tail;
}

} // namespace sayloom
