#include "keychain/Keychain.h"

#include "foundation/Log.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"

#include <QEventLoop>
#include <QHash>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <mutex>

namespace sayloom::Keychain {

namespace {

// The last value known per account: a text, or none for "the keyring has no item".
std::mutex g_cacheLock;
QHash<QString, std::optional<QString>> &cache()
{
    static QHash<QString, std::optional<QString>> entries;
    return entries;
}

std::optional<std::optional<QString>> cached(const QString &account)
{
    std::lock_guard guard(g_cacheLock);
    auto it = cache().constFind(account);
    if (it == cache().constEnd())
        return std::nullopt;
    return *it;
}

void remember(const QString &account, const std::optional<QString> &value)
{
    std::lock_guard guard(g_cacheLock);
    cache().insert(account, value);
}

// Runs a keyring job to its end on the calling thread (its own event loop, so that any thread
// may call; the job object lives and dies on this thread).
void runToEnd(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit, Qt::DirectConnection);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

Lookup query(const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setInsecureFallback(false);
    job.setKey(account);
    runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return {Lookup::Missing{}};
    if (job.error() != QKeychain::NoError)
        return {Lookup::Failed{qint32(job.error())}};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(job.binaryData());
    if (decoder.hasError())
        return {Lookup::Failed{undecodableStatus}};
    return {Lookup::Found{text}};
}

} // namespace

std::optional<QString> string(const QString &account)
{
    if (std::optional<std::optional<QString>> entry = cached(account))
        return *entry;
    if (AppSettings::isIsolatedRun())
        return std::nullopt;
    const Lookup answer = query(account);
    if (const auto *found = std::get_if<Lookup::Found>(&answer.outcome)) {
        remember(account, found->secret);
        return found->secret;
    }
    if (std::holds_alternative<Lookup::Missing>(answer.outcome))
        remember(account, std::nullopt);
    // A failure is not remembered: the keyring may be locked or busy now and answer later.
    return std::nullopt;
}

Lookup lookup(const QString &account)
{
    if (std::optional<std::optional<QString>> entry = cached(account); entry && *entry)
        return {Lookup::Found{**entry}};
    if (AppSettings::isIsolatedRun())
        return {Lookup::Missing{}};
    const Lookup answer = query(account);
    if (const auto *found = std::get_if<Lookup::Found>(&answer.outcome))
        remember(account, found->secret);
    return answer;
}

bool set(const QString &secret, const QString &account)
{
    if (AppSettings::isIsolatedRun()) {
        remember(account, secret.isEmpty() ? std::nullopt : std::optional<QString>(secret));
        return true;
    }
    {
        QKeychain::DeletePasswordJob job(service);
        job.setInsecureFallback(false);
        job.setKey(account);
        runToEnd(job);
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            Log::write(u"Keychain", QStringLiteral("delete failed for %1: %2").arg(account).arg(int(job.error())));
    }
    std::optional<QString> value;
    bool stored = true;
    if (!secret.isEmpty()) {
        QKeychain::WritePasswordJob job(service);
        job.setInsecureFallback(false);
        job.setKey(account);
        job.setBinaryData(secret.toUtf8());
        runToEnd(job);
        if (job.error() != QKeychain::NoError) {
            Log::write(u"Keychain", QStringLiteral("add failed for %1: %2").arg(account).arg(int(job.error())));
            stored = false;
        } else {
            value = secret;
        }
    }
    remember(account, value);
    return stored;
}

void installAsSecretReader()
{
    AppSettings::setSecretReader([](const QString &account) { return string(account); });
}

} // namespace sayloom::Keychain
