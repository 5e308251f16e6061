// The progress sheets open and close with their operations and follow the progress lines.

#include "ShellFixture.h"

#include "shell/OperationProgressSheet.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Kind = OperationProgressSheet::Kind;

namespace {

class ProgressSheets : public ShellTest {};

TEST_F(ProgressSheets, AMergeSheetFollowsItsLineUntilTheMergeEnds)
{
    AppState &state = makeState();
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    int audits = 0;
    OperationProgressSheets sheets(state, &window, [&audits] { ++audits; });
    EXPECT_EQ(sheets.sheet(Kind::merge), nullptr);

    state.registerOperation(OperationChannel::merge, OperationScope::meetings({fixedUuid(1), fixedUuid(2), fixedUuid(3)}));
    OperationProgressSheet *sheet = sheets.sheet(Kind::merge);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleText(), u"Объединение 3 встречи"_s);
    EXPECT_EQ(sheet->lineText(), u"Подготовка…"_s);
    EXPECT_EQ(sheet->bar()->maximum(), 0) << "the bar should be indeterminate";
    ASSERT_NE(sheet->noteLabel(), nullptr);
    EXPECT_EQ(sheet->noteLabel()->text(), u"Не закрывайте приложение до завершения."_s);
    EXPECT_EQ(sheet->cancelButton(), nullptr);

    state.publishProgress(ProgressChannel::merge, u"Склейка аудио…"_s, 0.456);
    EXPECT_EQ(sheet->lineText(), u"Склейка аудио… 46%"_s);
    EXPECT_EQ(sheet->bar()->value(), 456);
    state.publishProgress(ProgressChannel::merge, u"Склейка аудио…"_s);
    EXPECT_EQ(sheet->lineText(), u"Склейка аудио…"_s);
    EXPECT_EQ(sheet->bar()->maximum(), 0);
    state.publishProgress(ProgressChannel::merge, u"Сохранение…"_s, 0.0);
    EXPECT_EQ(sheet->lineText(), u"Сохранение… 0%"_s);
    EXPECT_EQ(sheet->bar()->value(), 0);
    keepScreenshot(*sheet, u"sheet-merge"_s);
    EXPECT_EQ(clippedTexts(*sheet), QStringList());

    // Nothing dismisses it: neither closing nor Escape.
    sheet->close();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &escape);
    EXPECT_TRUE(sheet->isVisible());

    state.releaseOperation(OperationChannel::merge);
    EXPECT_TRUE(waitUntil([&sheets] { return sheets.sheet(Kind::merge) == nullptr; }));
    EXPECT_EQ(audits, 0);
}

TEST_F(ProgressSheets, EscapeCancelsAnExportAndTheSheetWaitsForItsEnd)
{
    AppState &state = makeState();
    QMainWindow window;
    window.show();
    OperationProgressSheets sheets(state, &window);
    const CancellationToken token = state.registerOperation(OperationChannel::audioExport, OperationScope::meeting(fixedUuid(4)));
    OperationProgressSheet *sheet = sheets.sheet(Kind::audioExport);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), u"Выгрузка аудиозаписи"_s);
    ASSERT_NE(sheet->cancelButton(), nullptr);
    EXPECT_EQ(sheet->cancelButton()->text(), u"Отмена"_s);
    keepScreenshot(*sheet, u"sheet-export"_s);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &escape);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(sheet->lineText(), u"Останавливаю…"_s);
    EXPECT_TRUE(sheet->isVisible());
    state.releaseOperation(OperationChannel::audioExport);
    EXPECT_TRUE(waitUntil([&sheets] { return sheets.sheet(Kind::audioExport) == nullptr; }));
}

TEST_F(ProgressSheets, TheImportSheetShowsTheFileNameOnOneLine)
{
    AppState &state = makeState();
    QMainWindow window;
    window.show();
    OperationProgressSheets sheets(state, &window);
    const QString name = u"Очень длинное название файла с записью еженедельной планёрки отдела разработки.m4a"_s;
    const CancellationToken token = state.registerOperation(OperationChannel::recordingImport, OperationScope::source(name));
    OperationProgressSheet *sheet = sheets.sheet(Kind::meetingImport);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->titleText(), u"Импорт записи"_s);
    EXPECT_TRUE(sheet->sourceText().contains(u'…')) << sheet->sourceText().toStdString();
    EXPECT_TRUE(sheet->sourceText().startsWith(u"Очень"_s));
    EXPECT_TRUE(sheet->sourceText().endsWith(u".m4a"_s));
    keepScreenshot(*sheet, u"sheet-import"_s);
    EXPECT_EQ(clippedTexts(*sheet), QStringList());
    sheet->cancelButton()->click();
    EXPECT_TRUE(token.isCancelled());
    state.releaseOperation(OperationChannel::recordingImport);
    EXPECT_TRUE(waitUntil([&sheets] { return sheets.sheet(Kind::meetingImport) == nullptr; }));
}

TEST_F(ProgressSheets, TheEndOfASplitRefreshesTheAuditOnce)
{
    AppState &state = makeState();
    QMainWindow window;
    window.show();
    int audits = 0;
    OperationProgressSheets sheets(state, &window, [&audits] { ++audits; });
    state.registerOperation(OperationChannel::split, OperationScope::meeting(fixedUuid(6)));
    ASSERT_NE(sheets.sheet(Kind::split), nullptr);
    EXPECT_EQ(sheets.sheet(Kind::split)->titleText(), u"Разделение встречи"_s);
    keepScreenshot(*sheets.sheet(Kind::split), u"sheet-split"_s);
    EXPECT_EQ(audits, 0);
    state.releaseOperation(OperationChannel::split);
    EXPECT_EQ(audits, 1);
    state.releaseOperation(OperationChannel::split);
    EXPECT_EQ(audits, 1);
}

} // namespace
