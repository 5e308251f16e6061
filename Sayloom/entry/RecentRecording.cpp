#include "RecentRecording.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace sayloom {

bool recordingTrackWrittenRecently(const QString &recordingsRoot, Date moment)
{
    QDir root(recordingsRoot);
    if (!root.exists())
        return false;
    struct Folder {
        QString path;
        double createdAt;
    };
    std::vector<Folder> folders;
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QDateTime birth = entry.birthTime();
        folders.push_back({entry.filePath(), birth.isValid() ? static_cast<double>(birth.toMSecsSinceEpoch()) / 1000.0
                                                            : -std::numeric_limits<double>::infinity()});
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder &a, const Folder &b) { return a.createdAt > b.createdAt; });
    if (folders.size() > 8)
        folders.resize(8);

    static const QStringList trackNames{u"system.m4a"_s, u"mic.m4a"_s, u"mic.caf"_s};
    for (const Folder &folder : folders) {
        std::optional<double> latest;
        for (const QString &name : trackNames) {
            const QFileInfo track(QDir(folder.path).filePath(name));
            if (!track.exists())
                continue;
            const double modified = static_cast<double>(track.lastModified().toMSecsSinceEpoch()) / 1000.0;
            latest = latest ? std::max(*latest, modified) : modified;
        }
        if (latest && std::abs(moment.secondsSince1970() - *latest) < 30.0)
            return true;
    }
    return false;
}

} // namespace sayloom
