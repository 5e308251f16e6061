#include "records/RecordPaths.h"

#include <QStringList>

namespace sayloom::RecordPaths {

bool isSafeComponent(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == QChar(0))
            return false;
    }
    return true;
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QStringList components = path.split(u'/');
    for (const QString &component : components) {
        if (!isSafeComponent(component))
            return false;
    }
    return true;
}

std::optional<QString> child(const QString &folder, const QString &component)
{
    if (!isSafeComponent(component))
        return std::nullopt;
    return folder + u'/' + component;
}

std::optional<QString> descendant(const QString &folder, const QString &relativePath)
{
    if (!isSafeRelativePath(relativePath))
        return std::nullopt;
    return folder + u'/' + relativePath;
}

} // namespace sayloom::RecordPaths
