#include "storage/PersistenceController.h"

#include "foundation/Log.h"
#include "settings/AppSettings.h"
#include "storage/OwnerOnlyFiles.h"
#include "storage/PerfTrace.h"
#include "storage/StorageManager.h"
#include "storage/StoreLog.h"
#include "storage/StoreSchemaStamp.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace sayloom {

namespace {

std::atomic<bool> g_storeForbidden{false};
std::mutex g_sharedLock;
std::unique_ptr<PersistenceController> g_shared;

[[noreturn]] void stopProcess(const QString &message)
{
    Log::write(u"Sayloom][launch", message);
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::fflush(stderr);
    ::_exit(70);
}

QString yesNo(const std::optional<bool> &answer)
{
    if (!answer)
        return QStringLiteral("?");
    return *answer ? QStringLiteral("да") : QStringLiteral("нет");
}

std::optional<bool> anyOf(ModelContext &context, const QString &entityName)
{
    const EntitySchema *entity = context.container().schema().entity(entityName);
    if (!entity)
        return std::nullopt;
    try {
        ModelContext::Request request;
        request.fetchLimit = 1;
        return !context.fetchIdentifiers(*entity, request).isEmpty();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

qint64 countOrMinusOne(ModelContext &context, const QString &entityName)
{
    const EntitySchema *entity = context.container().schema().entity(entityName);
    if (!entity)
        return -1;
    try {
        return context.fetchCount(*entity, ModelContext::Request{});
    } catch (const std::exception &) {
        return -1;
    }
}

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A path that does not exist (yet): resolve its nearest existing folder.
    const QFileInfo info(path);
    const QString parent = info.path();
    if (parent == path)
        return QDir::cleanPath(path);
    return QDir(resolved(parent)).filePath(info.fileName());
}

} // namespace

// ---- The one controller ---------------------------------------------------------------------

void PersistenceController::setStoreForbidden(bool forbidden)
{
    g_storeForbidden.store(forbidden);
}

bool PersistenceController::storeForbidden()
{
    return g_storeForbidden.load();
}

PersistenceController &PersistenceController::openShared()
{
    std::lock_guard guard(g_sharedLock);
    if (!g_shared)
        g_shared = std::make_unique<PersistenceController>(schema());
    return *g_shared;
}

PersistenceController &PersistenceController::shared()
{
    try {
        return openShared();
    } catch (const Error &error) {
        stopProcess(error.message());
    } catch (const std::exception &error) {
        stopProcess(QString::fromUtf8(error.what()));
    }
}

PersistenceController &PersistenceController::openForGraphicalLaunch()
{
    return PerfTrace::measure(QStringLiteral("launch.storeOpenAndSnapshot"), 0, []() -> PersistenceController & {
        PersistenceController &controller = openShared();
        controller.takeLaunchSnapshot();
        // The removal of old recordings that the settings offer runs here, after the launch
        // snapshot, while the store is otherwise untouched.
        StorageManager::autoDeleteOldAudio(controller.container().mainContext(), Date::now());
        return controller;
    });
}

PersistenceController::PersistenceController(Schema schema)
{
    if (storeForbidden())
        throw PersistenceError(PersistenceError::Case::Forbidden,
                               QStringLiteral("PersistenceController.shared в процессе, которому стор запрещён (демо-хост компаньона)"));

    // A move of the data folder asked for in the last run happens now, before anything opens;
    // a test run may neither move from nor to a folder outside the temporary folder.
    guardTestStore(AppSettings::StorageLocation::current().storeURL);
    if (const std::optional<StorageManager::PendingMove> move = StorageManager::pendingMove()) {
        guardTestStore(move->targetIsCustom ? AppSettings::StorageLocation::custom(move->targetDataDir).storeURL
                                            : AppSettings::StorageLocation::standard().storeURL);
    }
    StorageManager::performPendingMove();

    const AppSettings::StorageLocation location = AppSettings::StorageLocation::current();
    guardTestStore(location.storeURL);
    m_storeURL = location.storeURL;
    OwnerOnlyFiles::makeFolder(QFileInfo(m_storeURL).absolutePath());
    migrateLegacyStore(m_storeURL);
    const bool existedBefore = QFileInfo::exists(m_storeURL);

    try {
        m_container = PerfTrace::measure(QStringLiteral("launch.modelContainer"), 0,
                                         [&] { return ModelContainer::open(schema, m_storeURL); });
    } catch (const std::exception &error) {
        const QString detail = dynamic_cast<const Error *>(&error) ? static_cast<const Error &>(error).message()
                                                                    : QString::fromUtf8(error.what());
        throw PersistenceError(PersistenceError::Case::CannotOpen, QStringLiteral("Failed to create ModelContainer: ") + detail);
    }
    StoreLog::write(u"launch", QStringLiteral("путь базы: ") + m_storeURL + QStringLiteral(" (существовал до открытия=")
                                   + (existedBefore ? QStringLiteral("true") : QStringLiteral("false")) + u')');

    m_schemaFingerprint = StoreSchemaStamp::fingerprint(m_container->schema());
    m_schemaStampURL = StoreSchemaStamp::url(m_storeURL);
    checkSchemaStamp(existedBefore);

    PerfTrace::measure(QStringLiteral("launch.storeProbe"), 0,
                       [&] { probe(m_container->mainContext(), QStringLiteral("после открытия")); });

    m_saveObserver = connect(m_container.get(), &ModelContainer::didSave, this, [this] { m_savedSinceProbe = true; });
}

PersistenceController::~PersistenceController()
{
    disconnect(m_saveObserver);
}

// ---- Launch probes --------------------------------------------------------------------------

void PersistenceController::probe(ModelContext &context, const QString &label)
{
    const QString meetings = yesNo(anyOf(context, QStringLiteral("Meeting")));
    const QString speakers = yesNo(anyOf(context, QStringLiteral("Speaker")));
    const QString utterances = yesNo(anyOf(context, QStringLiteral("Utterance")));
    StoreLog::write(u"launch", label + QStringLiteral(": встречи есть=") + meetings + QStringLiteral(", спикеры есть=")
                                   + speakers + QStringLiteral(", реплики есть=") + utterances);
}

void PersistenceController::probeAfterLaunch(std::chrono::milliseconds delay)
{
    std::shared_ptr<ModelContainer> container = m_container;
    std::thread([container, delay] {
        std::this_thread::sleep_for(delay);
        try {
            std::unique_ptr<ModelContext> context = container->makeContext();
            const qint64 meetings = countOrMinusOne(*context, QStringLiteral("Meeting"));
            const qint64 speakers = countOrMinusOne(*context, QStringLiteral("Speaker"));
            const qint64 utterances = countOrMinusOne(*context, QStringLiteral("Utterance"));
            StoreLog::write(u"launch", QStringLiteral("после запуска: встреч=%1, спикеров=%2, реплик=%3")
                                           .arg(meetings)
                                           .arg(speakers)
                                           .arg(utterances));
        } catch (const std::exception &) {
            StoreLog::write(u"launch", QStringLiteral("после запуска: встреч=-1, спикеров=-1, реплик=-1"));
        }
    }).detach();
}

// ---- Schema stamp ---------------------------------------------------------------------------

void PersistenceController::checkSchemaStamp(bool existedBefore)
{
    const std::optional<StoreSchemaStamp::Stamp> previous = StoreSchemaStamp::read(m_schemaStampURL);
    const StoreSchemaStamp::Stamp current = StoreSchemaStamp::Stamp::current(m_schemaFingerprint, Date::now());
    if (previous && previous->fingerprint != m_schemaFingerprint && existedBefore) {
        StoreLog::write(u"launch", QStringLiteral("схема базы сменилась: была ") + previous->fingerprint + QStringLiteral(" (")
                                       + previous->appVersion + u'/' + previous->build + QStringLiteral("), стала ")
                                       + current.fingerprint + QStringLiteral(" (") + current.appVersion + u'/' + current.build
                                       + QStringLiteral("). Другая копия приложения, открытая сейчас на старой схеме, сохранять уже не сможет."));
    }
    if (!previous || previous->fingerprint != m_schemaFingerprint || previous->build != current.build)
        StoreSchemaStamp::write(current, m_schemaStampURL);
}

bool PersistenceController::schemaStampDiffers() const
{
    const std::optional<StoreSchemaStamp::Stamp> stamp = StoreSchemaStamp::read(m_schemaStampURL);
    return stamp && stamp->fingerprint != m_schemaFingerprint;
}

// ---- Test-run guard and the legacy store ----------------------------------------------------

bool PersistenceController::isInside(const QString &path, const QString &folder)
{
    const QString inner = resolved(path);
    const QString outer = resolved(folder);
    return inner.startsWith(outer + u'/');
}

void PersistenceController::guardTestStore(const QString &storeURL)
{
    if (!AppSettings::isIsolatedRun())
        return;
    if (isInside(storeURL, QDir::tempPath()))
        return;
    throw PersistenceError(PersistenceError::Case::OutsideTemporaryFolder,
                           QStringLiteral("Тесты пытаются открыть стор ВНЕ временного каталога: ") + storeURL
                               + QStringLiteral(". Тестовая сборка перевела бы живую базу на свою схему и молча потеряла бы данные — "
                                                "см. DATA-INTEGRITY.md, раздел «Тесты никогда не открывают живую базу»."));
}

void PersistenceController::migrateLegacyStore(const QString &storeURL)
{
    if (QFileInfo::exists(storeURL))
        return;
    const QString legacy = AppSettings::StorageLocation::legacyStoreURL();
    if (!QFileInfo::exists(legacy))
        return;
    if (QDir::cleanPath(QFileInfo(legacy).absoluteFilePath()) == QDir::cleanPath(QFileInfo(storeURL).absoluteFilePath()))
        return;
    if (!StorageManager::hasMeetingTable(legacy)) {
        StoreLog::write(u"migrate", QStringLiteral("общий default.store не наш (нет ZMEETING) — не трогаю."));
        return;
    }
    const QStringList from = StorageManager::storeFiles(legacy);
    const QStringList to = StorageManager::storeFiles(storeURL);
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!QFileInfo::exists(from[i]))
            continue;
        QFile::remove(to[i]);
        QFile file(from[i]);
        if (!file.rename(to[i])) {
            StoreLog::write(u"migrate", QStringLiteral("не удалось перенести ") + QFileInfo(from[i]).fileName()
                                            + QStringLiteral(": ") + file.errorString());
        }
    }
    StoreLog::write(u"migrate", QStringLiteral("база перенесена из общего пути в приватную папку: ") + storeURL);
}

} // namespace sayloom
