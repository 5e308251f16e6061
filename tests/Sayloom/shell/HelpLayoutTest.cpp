// "--help" reads in an 80-column terminal.

#include "ProgramProcess.h"

#include "entry/HelpLayout.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

TEST(HelpLayout, WordsWrapAtTheWidthWithTheirIndent)
{
    EXPECT_EQ(HelpLayout::wrapped(u"один два три"_s, 2, 10), u"  один два\n  три\n"_s);
    EXPECT_EQ(HelpLayout::wrapped(u"сверхдлинноеслово x"_s, 4, 10), u"    сверхдлинноеслово\n    x\n"_s);
    EXPECT_EQ(HelpLayout::wrapped(QString(), 2, 10), QString());
    EXPECT_EQ(HelpLayout::entry(u"--model-status"_s, u"состояние моделей"_s),
              u"  --model-status\n      состояние моделей\n"_s);
}

TEST(HelpLayout, TheProgramsHelpFitsEightyColumns)
{
    Sandbox sandbox;
    ProgramProcess program(sandbox, {u"--help"_s});
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = program.standardOutput();
    EXPECT_TRUE(output.contains(u"\n  --help\n      эта справка\n"_s)) << output.toStdString();
    for (const QString &line : output.split(u'\n'))
        EXPECT_LE(line.size(), HelpLayout::columns) << line.toStdString();
}

} // namespace
