#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Error.h"
#include "models/LifecycleLogSink.h"
#include "models/ModelDownloadPhase.h"
#include "models/ModelSettings.h"
#include "speech/ModelFetchGate.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace sayloom::testing {

// A model file in the ggml format as far as the install checks look: the magic, then `size`
// bytes in all (the rest is a hole, so large sizes cost no disk).
inline void writeModelFile(const QString &path, qint64 size = 4096, const QByteArray &magic = "lmgg")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(magic);
    file.resize(size);
}

inline QByteArray modelBytes(qint64 size = 4096)
{
    QByteArray bytes("lmgg");
    bytes.resize(size, '\x11');
    return bytes;
}

// The same with incompressible content, for archives that must stay large.
inline QByteArray randomModelBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xFF);
    bytes.replace(0, 4, "lmgg");
    return bytes;
}

struct ZipEntry {
    enum class Type { file, folder, symlink, hardlink };
    ZipEntry(QString name, QByteArray data = {}, Type type = Type::file, QString linkTarget = {})
        : name(std::move(name)), data(std::move(data)), type(type), linkTarget(std::move(linkTarget))
    {
    }
    QString name;
    QByteArray data;
    Type type = Type::file;
    QString linkTarget;
};

inline void writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, QFile::encodeName(path).constData());
    for (const ZipEntry &item : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.toUtf8().constData());
        switch (item.type) {
        case ZipEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, item.data.size());
            break;
        case ZipEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ZipEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, item.linkTarget.toUtf8().constData());
            break;
        case ZipEntry::Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.linkTarget.toUtf8().constData());
            break;
        }
        archive_write_header(writer, entry);
        if (item.type == ZipEntry::Type::file && !item.data.isEmpty())
            archive_write_data(writer, item.data.constData(), size_t(item.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}


// Installs model settings for one test and puts the previous provider back at its end.
class ScopedModelSettings {
public:
    explicit ScopedModelSettings(ModelSettings settings)
        : m_settings(std::make_shared<ModelSettings>(std::move(settings)))
    {
        auto shared = m_settings;
        m_previous = ModelSettings::installProvider([shared] { return *shared; });
    }
    ~ScopedModelSettings() { ModelSettings::installProvider(m_previous); }
    ModelSettings &settings() { return *m_settings; }

private:
    std::shared_ptr<ModelSettings> m_settings;
    ModelSettings::Provider m_previous;
};

// Collects the lifecycle lines written during one test.
class LifecycleLines {
public:
    LifecycleLines()
    {
        auto lines = m_lines;
        auto mutex = m_mutex;
        m_previous = LifecycleLogSink::install([lines, mutex](const QString &line) {
            QMutexLocker lock(mutex.get());
            lines->append(line);
        });
    }
    ~LifecycleLines() { LifecycleLogSink::install(m_previous); }
    QStringList lines() const
    {
        QMutexLocker lock(m_mutex.get());
        return *m_lines;
    }

private:
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
    std::shared_ptr<QMutex> m_mutex = std::make_shared<QMutex>();
    LifecycleLogSink::Writer m_previous;
};

// Everything a model test writes lives in one temporary folder.
inline ModelSettings settingsIn(const QTemporaryDir &folder, const QString &mirrorBase = {}, const QString &hubBase = {})
{
    ModelSettings settings;
    settings.modelsRoot = folder.path() + QStringLiteral("/Models");
    if (!mirrorBase.isEmpty())
        settings.modelMirrorBase = mirrorBase;
    if (!hubBase.isEmpty())
        settings.hubBase = hubBase;
    return settings;
}

inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The entries of a complete Nemotron diarizer weights folder under `top`: a 41 MB ggml model,
// the 512-float silence embedding, the 512 x 1024-float projection and the version stamp.
inline QList<ZipEntry> nemotronWeightsEntries(const QString &top = QStringLiteral("nemotron-3-diarization-c128-split-w8a8"),
                                              const QByteArray &stamp = "ga-2026-09-23\n")
{
    return {
        {top + QStringLiteral("/ggml-model.bin"), modelBytes(41 * 1000 * 1000)},
        {top + QStringLiteral("/learnable_sil_emb.bin"), QByteArray(4 * 512, '\1')},
        {top + QStringLiteral("/pre_encode_proj_t.bin"), QByteArray(4096 * 512, '\2')},
        {top + QStringLiteral("/.sayloom-nemotron-weights"), stamp},
    };
}

// The same folder written in place (the model file as a hole).
inline void writeNemotronWeights(const QString &folder, const QByteArray &stamp = "ga-2026-09-23\n")
{
    QDir().mkpath(folder);
    writeModelFile(folder + QStringLiteral("/ggml-model.bin"), 41 * 1000 * 1000);
    for (const ZipEntry &entry : nemotronWeightsEntries(folder, stamp)) {
        if (entry.name.endsWith(QStringLiteral("/ggml-model.bin")))
            continue;
        QFile file(entry.name);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(entry.data);
    }
}

// Holds the process-wide model fetch gate for a test, so that a fetch stays queued (and running).
struct HeldGate {
    HeldGate() { ModelFetchGate::shared().acquire().waitForFinished(); }
    ~HeldGate() { release(); }
    void release()
    {
        if (!released) {
            released = true;
            ModelFetchGate::shared().release();
        }
    }
    bool released = false;
};

inline QCoro::Task<> awaitFuture(QFuture<void> future)
{
    co_await future;
}

// A model job that the test ends by hand; it keeps the progress callback it was given.
struct ControlledJob {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    std::shared_ptr<ModelProgressHandler> progress = std::make_shared<ModelProgressHandler>();

    ControlledJob() { promise->start(); }

    std::function<QCoro::Task<>(ModelProgressHandler, CancellationToken)> job() const
    {
        auto promise = this->promise;
        auto progress = this->progress;
        return [promise, progress](ModelProgressHandler handler, CancellationToken) {
            *progress = std::move(handler);
            return awaitFuture(promise->future());
        };
    }
    void report(double fraction) const
    {
        ModelProgressReport report;
        report.fraction = fraction;
        (*progress)(report);
    }
    void succeed() const { promise->finish(); }
    void fail(const QString &message) const
    {
        promise->setException(std::make_exception_ptr(SimpleError(message)));
        promise->finish();
    }
};

} // namespace sayloom::testing
