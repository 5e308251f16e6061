#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sayloom::testing {

QString writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
    return path;
}

QString writeSparseFile(const QString &path, qint64 size)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(descriptor, 0) << path.toStdString();
    EXPECT_EQ(::ftruncate(descriptor, size), 0) << path.toStdString();
    ::close(descriptor);
    return path;
}

QString testDataPath(const QString &relative)
{
    return QDir(QStringLiteral(SAYLOOM_TEST_DATA_DIR)).filePath(relative);
}

QString testModelPath(const QString &fileName)
{
    return QDir(QStringLiteral(SAYLOOM_TEST_MODELS_DIR)).filePath(fileName);
}

QString placeDiarizerModels(const QString &root)
{
    const QString models = root + QStringLiteral("/Models/");
    const QString online = QStringLiteral("speaker-diarization/");
    const QString offline = QStringLiteral("speaker-diarization-offline/");
    auto place = [](const QString &source, const QString &target) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << target.toStdString();
    };
    for (const QString &folder : {online, offline})
        for (const QString &name : {QStringLiteral("segmentation.gguf"), QStringLiteral("embedding.gguf")})
            place(testDataPath(QStringLiteral("speakermodels/") + name), models + folder + name);
    for (const QString &name : {QStringLiteral("plda-rho.gguf"), QStringLiteral("plda-parameters.json")})
        place(testDataPath(QStringLiteral("diarization/") + name), models + offline + name);
    return root;
}

EnvironmentVariable::EnvironmentVariable(const char *name, const std::optional<QString> &value) : m_name(name)
{
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    if (value)
        qputenv(name, value->toUtf8());
    else
        qunsetenv(name);
}

EnvironmentVariable::~EnvironmentVariable()
{
    if (m_previous)
        qputenv(m_name.constData(), *m_previous);
    else
        qunsetenv(m_name.constData());
}

bool waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

LocalTimeZone::LocalTimeZone(const QString &zone) : m_variable("TZ", zone)
{
    tzset();
}

LocalTimeZone::~LocalTimeZone()
{
    tzset();
}

namespace detail {

void failStuckCoroutine()
{
    std::fprintf(stderr, "runSync: the coroutine did not finish in time\n");
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace detail

} // namespace sayloom::testing
