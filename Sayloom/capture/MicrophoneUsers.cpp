#include "capture/MicrophoneUsers.h"

#include "capture/PulseClient.h"

#include <unistd.h>

#include <memory>
#include <mutex>

namespace sayloom {

QString MicrophoneUser::holderKey() const
{
    if (!binary.isEmpty())
        return binary;
    return QStringLiteral("pid:") + QString::number(processId);
}

namespace MicrophoneUsers {

std::vector<MicrophoneUser> list(PulseClient &client)
{
    std::vector<MicrophoneUser> users;
    const qint64 ownProcess = qint64(::getpid());
    for (const PulseClient::StreamInfo &stream : client.sourceOutputs()) {
        if (stream.client == PA_INVALID_INDEX || stream.processId == ownProcess)
            continue;
        if (stream.processId <= 0 && stream.binary.isEmpty())
            continue;
        users.push_back({stream.processId, stream.binary, stream.applicationName, stream.index});
    }
    return users;
}

std::set<QString> holderKeys(const std::vector<MicrophoneUser> &users)
{
    std::set<QString> keys;
    for (const MicrophoneUser &user : users)
        keys.insert(user.holderKey());
    return keys;
}

CallAppResolver resolverFor(const std::vector<MicrophoneUser> &users)
{
    return [users](const QString &key) -> std::optional<CallApp> {
        for (const MicrophoneUser &user : users) {
            if (user.holderKey() == key || (user.processId > 0 && QStringLiteral("pid:") + QString::number(user.processId) == key)) {
                if (user.binary.isEmpty() && user.applicationName.isEmpty())
                    return std::nullopt;
                CallApp app;
                app.name = user.applicationName.isEmpty() ? user.binary : user.applicationName;
                if (!user.binary.isEmpty())
                    app.bundleID = user.binary;
                return app;
            }
        }
        return std::nullopt;
    };
}

CallAppResolver liveResolver()
{
    return [](const QString &key) -> std::optional<CallApp> {
        static std::mutex mutex;
        static std::shared_ptr<PulseClient> client;
        std::vector<MicrophoneUser> users;
        {
            std::lock_guard guard(mutex);
            try {
                if (!client || !client->isReady())
                    client = std::make_shared<PulseClient>(QStringLiteral("Sayloom microphone users"));
                users = list(*client);
            } catch (const std::exception &) {
                client.reset();
                return std::nullopt;
            }
        }
        return resolverFor(users)(key);
    };
}

} // namespace MicrophoneUsers

} // namespace sayloom
