#include "projects/ProjectViewState.h"

#include "foundation/UuidText.h"
#include "settings/SettingsStore.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::ProjectViewState {

QString rawValue(Key key)
{
    switch (key) {
    case Key::expanded: return u"sayloom.projects.expanded"_s;
    case Key::ownOnly: return u"sayloom.projects.ownOnly"_s;
    }
    return QString();
}

std::optional<Key> keyFromRawValue(const QString &text)
{
    for (Key key : {Key::expanded, Key::ownOnly}) {
        if (rawValue(key) == text)
            return key;
    }
    return std::nullopt;
}

QSet<QUuid> load(Key key, SettingsStore &store)
{
    QSet<QUuid> ids;
    for (const QString &text : store.stringList(rawValue(key)).value_or(QStringList())) {
        if (text.size() != 36)
            continue;
        if (std::optional<QUuid> id = uuidFromText(text))
            ids.insert(*id);
    }
    return ids;
}

void save(const QSet<QUuid> &ids, Key key, SettingsStore &store)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids)
        texts.append(uuidText(id));
    std::sort(texts.begin(), texts.end());
    store.setStringList(rawValue(key), texts);
}

void forget(const QSet<QUuid> &ids, SettingsStore &store)
{
    if (ids.isEmpty())
        return;
    for (Key key : {Key::expanded, Key::ownOnly}) {
        QSet<QUuid> stored = load(key, store);
        if (!stored.intersects(ids))
            continue;
        stored.subtract(ids);
        save(stored, key, store);
    }
}

} // namespace sayloom::ProjectViewState
