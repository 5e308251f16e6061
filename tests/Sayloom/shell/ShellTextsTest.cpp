// The texts and rules of the tray item, the record button, the quit confirmation and the
// progress sheets, as tables of cases.

#include "shell/AppDelegate.h"
#include "shell/OperationProgressSheet.h"
#include "shell/RecordControl.h"
#include "shell/RecordingBadge.h"
#include "shell/StatusItemModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;
using Status = RecordingStatus;

namespace {

struct StatusCase {
    Status status;
    bool processing, mic, system;
    const char16_t *text;
};

TEST(StatusItemTexts, TheFirstRowThatHoldsGivesTheTooltip)
{
    const StatusCase cases[] = {
        {Status::idle, false, false, false, u"Sayloom"},
        {Status::idle, true, false, false, u"Идёт обработка записи…"},
        // Capture flags left over after a recording do not speak while idle or stopping.
        {Status::idle, false, true, true, u"Sayloom"},
        {Status::recording, false, false, false, u"Идёт запись…"},
        {Status::recording, true, false, false, u"Идёт запись · обрабатывается предыдущая…"},
        {Status::recording, true, true, false, u"Идёт запись · микрофон прервался — проверьте аудио-устройство"},
        {Status::recording, true, true, true, u"Идёт запись · звук собеседников прервался — восстанавливаем захват"},
        {Status::stopping, true, true, true, u"Останавливаю запись…"},
    };
    for (const StatusCase &c : cases)
        EXPECT_EQ(StatusItemModel::statusText(c.status, c.processing, c.mic, c.system), QString::fromUtf16(c.text));
}

TEST(StatusItemTexts, TheDotFollowsTheTableOfStates)
{
    struct Case {
        Status status;
        bool mic, system, reduceMotion;
        StatusItemModel::Dot dot;
    };
    const Case cases[] = {
        {Status::idle, false, false, false, {false, false, false}},
        {Status::recording, false, false, false, {true, false, true}},
        {Status::recording, false, false, true, {true, false, false}},
        {Status::recording, true, false, false, {true, true, false}},
        {Status::recording, false, true, false, {true, true, false}},
        {Status::recording, true, true, true, {true, true, false}},
        {Status::stopping, true, true, false, {false, false, false}},
        {Status::idle, true, false, false, {false, false, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusItemModel::dot(c.status, c.mic, c.system, c.reduceMotion), c.dot)
            << int(c.status) << c.mic << c.system << c.reduceMotion;
}

TEST(StatusItemTexts, TheDownloadRowCountsWholePercent)
{
    const auto name = std::optional<QString>(u"Parakeet v3"_s);
    EXPECT_EQ(StatusItemModel::downloadRow(0.999, name)->percent, 99);
    EXPECT_EQ(StatusItemModel::downloadRow(0.0, name)->percent, 0);
    EXPECT_EQ(StatusItemModel::downloadRow(1.0, name)->percent, 100);
    EXPECT_EQ(StatusItemModel::downloadRow(1.7, name)->percent, 100);
    EXPECT_FALSE(StatusItemModel::downloadRow(0.5, std::nullopt));
    EXPECT_FALSE(StatusItemModel::downloadRow(std::nullopt, name));
    EXPECT_FALSE(StatusItemModel::downloadRow(std::numeric_limits<double>::quiet_NaN(), name));
    EXPECT_EQ(StatusItemModel::downloadRowTitle(*StatusItemModel::downloadRow(0.5, name)), u"Скачивание модели Parakeet v3… 50%"_s);
}

TEST(StatusItemTexts, EntriesFollowTheStatusAndTheImport)
{
    EXPECT_EQ(StatusItemModel::toggleEntry(Status::idle).title, u"Начать запись"_s);
    EXPECT_TRUE(StatusItemModel::toggleEntry(Status::idle).enabled);
    EXPECT_EQ(StatusItemModel::toggleEntry(Status::recording).title, u"Остановить запись"_s);
    EXPECT_EQ(StatusItemModel::toggleEntry(Status::stopping).title, u"Останавливаю…"_s);
    EXPECT_FALSE(StatusItemModel::toggleEntry(Status::stopping).enabled);
    EXPECT_EQ(StatusItemModel::importEntries(false).title, u"Импортировать запись…"_s);
    EXPECT_FALSE(StatusItemModel::importEntries(false).stopVisible);
    EXPECT_EQ(StatusItemModel::importEntries(true).title, u"Идёт импорт записи…"_s);
    EXPECT_FALSE(StatusItemModel::importEntries(true).enabled);
    EXPECT_TRUE(StatusItemModel::importEntries(true).stopVisible);
}

TEST(StatusItemTexts, ScreenshotEntriesAreNumberedOnlyForSeveralScreens)
{
    const QList<ScreenGrab::DisplayInfo> one{{7, u"Встроенный"_s}};
    const QList<ScreenGrab::DisplayInfo> two{{7, u"Встроенный"_s}, {9, u"DELL U2720Q"_s}};
    EXPECT_TRUE(StatusItemModel::captureEntries({}).isEmpty());
    EXPECT_EQ(StatusItemModel::captureEntries(one), (QList<StatusItemModel::CaptureEntry>{{7, u"Снимок экрана"_s}}));
    EXPECT_EQ(StatusItemModel::captureEntries(two),
              (QList<StatusItemModel::CaptureEntry>{{7, u"Снимок 1 · Встроенный"_s}, {9, u"Снимок 2 · DELL U2720Q"_s}}));
    EXPECT_EQ(StatusItemModel::captureSignature(two), (QStringList{u"7·Встроенный"_s, u"9·DELL U2720Q"_s}));
}

TEST(RecordControlTexts, ElapsedTimeFoldsIntoHoursFromTheFirstHour)
{
    const std::pair<double, const char *> cases[] = {
        {0, "00:00"}, {-4, "00:00"}, {59.99, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatRecordingElapsed(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(RecordControlTexts, TheHelpTextNamesTheFirstCaptureProblem)
{
    using RecordControlTexts::helpText;
    EXPECT_EQ(helpText(Status::idle, true, true, true), u"Начать запись звонка"_s);
    EXPECT_EQ(helpText(Status::stopping, true, true, true), u"Останавливаю запись…"_s);
    EXPECT_EQ(helpText(Status::recording, false, false, false), u"Остановить запись"_s);
    EXPECT_TRUE(helpText(Status::recording, true, false, false).startsWith(u"Запись микрофона прервалась"_s));
    EXPECT_TRUE(helpText(Status::recording, true, true, false).startsWith(u"Запись идёт без вашего голоса"_s));
    EXPECT_TRUE(helpText(Status::recording, true, true, true).startsWith(u"Запись звука собеседников прервалась"_s));
    EXPECT_EQ(RecordControlTexts::accessibilityLabel(Status::stopping), u"Останавливаю запись"_s);
}

TEST(QuitConfirmation, TheClosingTextFollowsTheRecordingStatus)
{
    const QStringList busy{u"идёт запись"_s, u"расшифровка встречи"_s};
    EXPECT_EQ(quitConfirmationText(busy, Status::recording),
              u"Выполняется:\n• идёт запись\n• расшифровка встречи\n\nЕсли выйти сейчас, запись остановится и сохранится "
              "(как при обычной остановке), а расшифруется при следующем запуске. Остальные операции прервутся."_s);
    EXPECT_EQ(quitConfirmationText({u"расшифровка встречи"_s}, Status::idle),
              u"Выполняется:\n• расшифровка встречи\n\nЕсли выйти сейчас, эти операции прервутся. "
              "Расшифровку можно будет запустить заново позже."_s);
    EXPECT_TRUE(quitConfirmationText({u"сохранение записи"_s}, Status::stopping).contains(u"запись остановится"_s));
}

TEST(ProgressSheetTexts, MergeTitlesCountMeetingsInRussian)
{
    const std::pair<int, const char16_t *> cases[] = {
        {1, u"Объединение 1 встреча"}, {3, u"Объединение 3 встречи"}, {5, u"Объединение 5 встреч"},
        {11, u"Объединение 11 встреч"}, {21, u"Объединение 21 встреча"},
    };
    for (const auto &[count, title] : cases)
        EXPECT_EQ(OperationProgressSheet::title(OperationProgressSheet::Kind::merge, count), QString::fromUtf16(title));
    EXPECT_EQ(OperationProgressSheet::title(OperationProgressSheet::Kind::split, 0), u"Разделение встречи"_s);
    EXPECT_EQ(OperationProgressSheet::title(OperationProgressSheet::Kind::audioExport, 0), u"Выгрузка аудиозаписи"_s);
    EXPECT_EQ(OperationProgressSheet::title(OperationProgressSheet::Kind::meetingImport, 0), u"Импорт записи"_s);
}

TEST(RecordingBadge, ThePulseWalksBetweenFullAndDimAndTheDotSitsTopRight)
{
    const std::vector<double> opacities = RecordingBadge::pulseOpacities();
    ASSERT_GE(opacities.size(), 3u);
    EXPECT_DOUBLE_EQ(opacities.front(), 1.0);
    EXPECT_NEAR(opacities.back(), 0.55, 1e-12);
    for (size_t i = 1; i < opacities.size(); ++i)
        EXPECT_LT(opacities[i], opacities[i - 1]);
    EXPECT_EQ(RecordingBadge::dotRect(), QRect(11, 2, 6, 6));

    RecordingBadge badge;
    badge.setVisible(true);
    badge.startPulse();
    badge.startPulse();
    EXPECT_TRUE(badge.isPulsing());
    badge.stopPulse();
    EXPECT_FALSE(badge.isPulsing());
    EXPECT_DOUBLE_EQ(badge.opacity(), 1.0);
    // The dot is painted into the icon: red, or orange as a warning.
    const QImage red = badge.frame(1.0).toImage();
    EXPECT_EQ(red.pixelColor(RecordingBadge::dotRect().center()), QColor(255, 59, 48));
    badge.setWarning(true);
    EXPECT_EQ(badge.frame(1.0).toImage().pixelColor(RecordingBadge::dotRect().center()), QColor(255, 149, 0));
    badge.setVisible(false);
    EXPECT_EQ(badge.frame(1.0).toImage().pixelColor(RecordingBadge::dotRect().center()).alpha(), 0);
}

} // namespace
