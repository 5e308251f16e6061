#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "entry/ProgramArguments.h"
#include "entry/UnknownArgumentGuard.h"

#include "foundation/Error.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;
using sayloom::Command;
using sayloom::CommandChain;
using sayloom::CommandStage;
using sayloom::ProgramArguments;

namespace {

ProgramArguments line(QStringList arguments)
{
    arguments.prepend(u"/usr/bin/sayloom"_s);
    return ProgramArguments(arguments);
}

TEST(ProgramArguments, OptionsAreWholeArgumentsAfterTheExecutable)
{
    const auto arguments = ProgramArguments({u"--bench"_s, u"--json"_s, u"x"_s, u"--json"_s, u"y"_s});
    EXPECT_FALSE(arguments.contains(u"--bench")) << "element 0 is the executable and never an option";
    EXPECT_EQ(arguments.optionIndex(u"--json"), 1);
    EXPECT_EQ(arguments.optionValue(u"--json"), u"x"_s) << "values follow the first occurrence";
    EXPECT_FALSE(arguments.contains(u"--JSON"));
    EXPECT_FALSE(line({u"--json=1"_s}).contains(u"--json"));
}

TEST(ProgramArguments, ValueCountTestNeedsEnoughFollowingArguments)
{
    EXPECT_FALSE(line({u"--transcribe"_s}).hasValues(u"--transcribe", 1));
    EXPECT_TRUE(line({u"--transcribe"_s, u"--force"_s}).hasValues(u"--transcribe", 1));
    EXPECT_EQ(line({u"--transcribe"_s, u"--force"_s}).positionalValue(u"--transcribe"), u"--force"_s);
    EXPECT_FALSE(line({u"--identify"_s, u"a.wav"_s}).hasValues(u"--identify", 2));
    EXPECT_TRUE(line({u"--identify"_s, u"a.wav"_s, u"b.wav"_s}).hasValues(u"--identify", 2));
    EXPECT_FALSE(line({}).optionValue(u"--out"));
    EXPECT_FALSE(line({u"--out"_s}).optionValue(u"--out"));
    EXPECT_EQ(line({u"--out"_s, u"--bench"_s}).optionValue(u"--out"), u"--bench"_s);
}

TEST(ProgramArguments, RequiredAndOptionalValues)
{
    EXPECT_FALSE(line({u"--explain-meeting"_s, u"--full"_s}).requiredValue(u"--explain-meeting"));
    EXPECT_FALSE(line({u"--attachment-text"_s, QString()}).requiredValue(u"--attachment-text"));
    EXPECT_FALSE(line({u"--attachment-text"_s}).requiredValue(u"--attachment-text"));
    EXPECT_EQ(line({u"--attachment-text"_s, u"a.pdf"_s}).requiredValue(u"--attachment-text"), u"a.pdf"_s);

    EXPECT_FALSE(line({u"--bench"_s, u"--freeze"_s}).optionalValue(u"--bench"));
    EXPECT_EQ(line({u"--bench"_s, u"gold"_s, u"--freeze"_s}).optionalValue(u"--bench"), u"gold"_s);
    EXPECT_EQ(line({u"--export-audio"_s, u"ab12"_s, u"out.m4a"_s}).optionalValue(u"--export-audio", 2), u"out.m4a"_s);
    EXPECT_FALSE(line({u"--export-audio"_s, u"--x"_s, u"out.m4a"_s}).optionalValue(u"--export-audio", 2));
}

TEST(ProgramArguments, PositionalListStopsAtTheNextOption)
{
    EXPECT_EQ(line({u"--restore-person"_s, u"Анна Петрова"_s, u"Иван"_s, u"--dry-run"_s, u"Пётр"_s})
                  .positionalList(u"--restore-person"),
              (QStringList{u"Анна Петрова"_s, u"Иван"_s}));
    EXPECT_TRUE(line({u"--restore-person"_s, u"--dry-run"_s, u"Анна"_s}).positionalList(u"--restore-person").isEmpty());
}

TEST(ProgramArguments, DecimalValuesAreWholeTexts)
{
    struct Case {
        QString text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {u"1.5"_s, 1.5},    {u"-6"_s, -6.0},          {u"+2"_s, 2.0},           {u"1e3"_s, 1000.0},
        {u".5"_s, 0.5},     {u""_s, std::nullopt},    {u" 1"_s, std::nullopt},  {u"1 "_s, std::nullopt},
        {u"1,5"_s, std::nullopt}, {u"12abc"_s, std::nullopt}, {u"+-1"_s, std::nullopt}, {u"+"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramArguments::decimalValue(c.text), c.value) << c.text.toStdString();
}

TEST(ProgramArguments, IntegerValuesAreSignedDigitsInRange)
{
    struct Case {
        QString text;
        std::optional<qint64> value;
    };
    const Case cases[] = {
        {u"20"_s, 20},
        {u"+7"_s, 7},
        {u"-3"_s, -3},
        {u"9223372036854775807"_s, std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808"_s, std::numeric_limits<qint64>::min()},
        {u"9223372036854775808"_s, std::nullopt},
        {u"1.0"_s, std::nullopt},
        {u"ten"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"-"_s, std::nullopt},
        {u" 4"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramArguments::integerValue(c.text), c.value) << c.text.toStdString();
}

TEST(ProgramArguments, DecimalListsDropInvalidPieces)
{
    const QList<double> fallback{-6, -12, -20};
    EXPECT_EQ(line({u"--echo-levels"_s, u"-3,x,-9"_s}).decimalList(u"--echo-levels", fallback), (QList<double>{-3, -9}));
    EXPECT_EQ(line({u"--echo-levels"_s, u"x,,y"_s}).decimalList(u"--echo-levels", fallback), fallback);
    EXPECT_EQ(line({}).decimalList(u"--echo-levels", fallback), fallback);
}

TEST(UnknownArgumentGuard, KnowsExactlyTheFixedSet)
{
    const auto &flags = sayloom::UnknownArgumentGuard::knownFlags();
    EXPECT_EQ(flags.size(), 126);
    for (const char *name : {"--mcp-server", "--force", "--dry-run", "--port", "--repair-named-speakers",
                             "--window-gallery", "--verbose", "--to"})
        EXPECT_TRUE(flags.contains(QString::fromLatin1(name))) << name;
    for (const char *name : {"--help", "--version", "--", "--mcp"})
        EXPECT_FALSE(flags.contains(QString::fromLatin1(name))) << name;
}

TEST(UnknownArgumentGuard, OnlyTheExecutableIsNothingUnknown)
{
    EXPECT_TRUE(sayloom::UnknownArgumentGuard::unknownArguments(ProgramArguments({u"--bogus"_s})).isEmpty());
    EXPECT_TRUE(sayloom::UnknownArgumentGuard::unknownArguments(ProgramArguments()).isEmpty());
}

Command command(CommandStage stage, int row, QString option, int status)
{
    return {.position = {stage, row},
            .names = {option},
            .synopsis = option,
            .summary = {},
            .matches = Command::whenPresent(option),
            .run = [status](const ProgramArguments &) { return status; }};
}

TEST(CommandChain, TheFirstPositionWinsWhateverTheOrderOfAdding)
{
    CommandChain chain;
    chain.add(command(CommandStage::Chain, 12, u"--diarize"_s, 12));
    chain.add(command(CommandStage::AfterChain, 1, u"--help"_s, 99));
    chain.add(command(CommandStage::Chain, 11, u"--turns"_s, 11));
    chain.add(command(CommandStage::BeforeChain, 1, u"--mcp-server"_s, 1));

    EXPECT_EQ(chain.run(line({u"--diarize"_s, u"--turns"_s})), 11);
    EXPECT_EQ(chain.run(line({u"--help"_s, u"--diarize"_s, u"--mcp-server"_s})), 1);
    EXPECT_EQ(chain.run(line({u"--help"_s})), 99);
    EXPECT_EQ(chain.run(line({u"--unknown"_s})), std::nullopt);
    ASSERT_EQ(chain.commands().size(), 4u);
    EXPECT_EQ(chain.commands().front().names.front(), u"--mcp-server"_s);
}

TEST(CommandChain, APositionHoldsOneCommand)
{
    CommandChain chain;
    chain.add(command(CommandStage::Chain, 3, u"--transcribe"_s, 0));
    EXPECT_THROW(chain.add(command(CommandStage::Chain, 3, u"--other"_s, 0)), std::logic_error);
    Command incomplete = command(CommandStage::Chain, 4, u"--x"_s, 0);
    incomplete.run = nullptr;
    EXPECT_THROW(chain.add(incomplete), std::logic_error);
}

TEST(CommandChain, ACommandEndsWithItsStatusOrItsFailure)
{
    CommandChain chain;
    chain.add({.position = {CommandStage::Chain, 1},
               .matches = Command::whenValues(u"--exit"_s, 1),
               .run = [](const ProgramArguments &arguments) -> int {
                   throw sayloom::CommandExit{static_cast<int>(*ProgramArguments::integerValue(*arguments.optionValue(u"--exit")))};
               }});
    chain.add({.position = {CommandStage::Chain, 2},
               .matches = Command::whenPresent(u"--fail"_s),
               .run = [](const ProgramArguments &) -> int { throw sayloom::SimpleError(u"Файл не найден."_s); }});
    EXPECT_EQ(chain.run(line({u"--exit"_s, u"4"_s})), 4);
    EXPECT_EQ(chain.run(line({u"--exit"_s})), std::nullopt) << "a missing value means no match";

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(chain.run(line({u"--fail"_s})), 1);
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()), u"Файл не найден.\n"_s);
}

TEST(CommandRunStyles, ABackgroundBodyRunsOffTheMainThreadAndPassesItsFailureOn)
{
    Qt::HANDLE bodyThread = nullptr;
    EXPECT_EQ(sayloom::runInBackground([&] { bodyThread = QThread::currentThreadId(); }), 0);
    EXPECT_NE(bodyThread, QThread::currentThreadId());
    EXPECT_THROW(sayloom::runInBackground([] { throw sayloom::CommandExit{1}; }), sayloom::CommandExit);
}

QCoro::Task<> waitForTimer(int &steps)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(120);
    co_await timer;
    ++steps;
}

TEST(CommandRunStyles, AMainThreadTaskRunsToItsEndWhileTheLoopTurns)
{
    int steps = 0;
    EXPECT_EQ(sayloom::runMainThreadTask([&steps] { return waitForTimer(steps); }), 0);
    EXPECT_EQ(steps, 1);
    EXPECT_THROW(sayloom::runMainThreadTask([]() -> QCoro::Task<> {
                     co_await QCoro::sleepFor(std::chrono::milliseconds(10));
                     throw sayloom::CommandExit{1};
                 }),
                 sayloom::CommandExit);
}

} // namespace
