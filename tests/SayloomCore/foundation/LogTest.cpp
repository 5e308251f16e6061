#include "foundation/Log.h"
#include "foundation/Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace sayloom;

namespace {

// Captures what is written to standard error while `body` runs.
template <class Body>
std::string captureStandardError(Body body)
{
    std::fflush(stderr);
    char path[] = "/tmp/sayloom-stderr-XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(file);
    unlink(path);
    return text;
}

} // namespace

TEST(Log, EchoesTaggedLinesToStandardErrorOnlyWhenAsked)
{
    Log::setEchoToStandardError(false);
    EXPECT_EQ(captureStandardError([] { Log::write(u"Recorder", u"тихо"); }), "");
    Log::setEchoToStandardError(true);
    EXPECT_EQ(captureStandardError([] { Log::write(u"MicrophoneCapturer", u"запись начата"); }),
              "[MicrophoneCapturer] запись начата\n");
    Log::setEchoToStandardError(false);
}

TEST(Error, DescribesAnyException)
{
    EXPECT_EQ(describeException(std::make_exception_ptr(SimpleError(QStringLiteral("Файл не найден.")))),
              QStringLiteral("Файл не найден."));
    EXPECT_EQ(describeException(std::make_exception_ptr(std::runtime_error("boom"))),
              QStringLiteral("Внутренняя ошибка: boom"));
    EXPECT_EQ(describeException(std::make_exception_ptr(42)), QStringLiteral("Внутренняя ошибка."));
    EXPECT_TRUE(describeException(nullptr).isEmpty());
    EXPECT_STREQ(SimpleError(QStringLiteral("Ошибка")).what(), "Ошибка");
}
