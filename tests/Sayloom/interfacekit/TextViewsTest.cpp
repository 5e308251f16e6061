#include "TestSupport.h"
#include "UrlCatcher.h"

#include "interfacekit/KitStyle.h"
#include "interfacekit/MarkdownTextView.h"
#include "interfacekit/TranscriptTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

QString copiedSelection(QTextEdit &view)
{
    view.selectAll();
    QApplication::clipboard()->clear();
    view.copy();
    return QApplication::clipboard()->text();
}

QTextCharFormat formatAt(QTextDocument &document, const QString &text)
{
    QTextCursor found = document.find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor inside(&document);
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat();
}

} // namespace

TEST(MarkdownTextView, CopiesCleanTextAndRendersOnlyOnChange)
{
    MarkdownTextView view;
    view.apply(QStringLiteral("Первый абзац.\n\nВторой абзац.\n\n```\nстрока 1\nстрока 2\n```"));
    EXPECT_EQ(copiedSelection(view), QStringLiteral("Первый абзац.\nВторой абзац.\nстрока 1\nстрока 2"));
    EXPECT_EQ(view.renderCount(), 1);

    const QSizeF first = *view.measure(300);
    EXPECT_GT(first.height(), 0);
    const int layouts = view.layoutCount();
    view.apply(*view.renderedMarkdown());
    EXPECT_EQ(view.renderCount(), 1);
    EXPECT_EQ(*view.measure(300), first);
    EXPECT_EQ(view.layoutCount(), layouts);
    // One character more renders and measures anew.
    view.apply(*view.renderedMarkdown() + u'!');
    EXPECT_EQ(view.renderCount(), 2);
    const double last = view.measure(300)->height();
    EXPECT_EQ(view.layoutCount(), layouts + 1);

    // Zero and infinite proposals answer the last height without layout; none measures at 400.
    EXPECT_EQ(*view.measure(0), QSizeF(0, last));
    EXPECT_EQ(view.measure(std::numeric_limits<double>::infinity())->width(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(view.layoutCount(), layouts + 1);
    MarkdownTextView fresh;
    fresh.apply(QStringLiteral("текст"));
    EXPECT_EQ(fresh.measure(std::nullopt)->width(), 400);
    // A ninth width drops the oldest.
    for (int width = 100; width < 1000; width += 100)
        fresh.measure(width);
    EXPECT_EQ(fresh.measured().size(), 8);
    EXPECT_EQ(fresh.measured().last().width(), 100);   // 400, the first, went out
}

TEST(MarkdownTextView, TextWrapsAtTheViewsWidthEvenWhenItsHeightComesFromTheCache)
{
    MarkdownTextView view;
    view.apply(QStringLiteral("Длинный абзац, который переносится на несколько строк при узкой ширине окна."));
    view.measure(300);
    view.measure(500);
    view.resize(300, 100);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
    EXPECT_EQ(view.document()->textWidth(), 300);
    EXPECT_EQ(view.measured().size(), 2);
}

TEST(MarkdownTextView, RendersListsTablesAndStyles)
{
    MarkdownTextView view;
    view.apply(QStringLiteral("# Итоги\n\n• первое\n• второе\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n**важно** и *курсив*\n\n---"));
    QTextDocument &document = *view.document();
    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("•\tпервое"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("A  |  B"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("———")));
    EXPECT_EQ(formatAt(document, QStringLiteral("•")).foreground().color(), KitColors::brandTeal(view.palette()));
    EXPECT_EQ(formatAt(document, QStringLiteral("Итоги")).font().weight(), QFont::DemiBold);
    EXPECT_EQ(formatAt(document, QStringLiteral("важно")).font().weight(), QFont::DemiBold);
    EXPECT_TRUE(formatAt(document, QStringLiteral("курсив")).font().italic());
    EXPECT_EQ(formatAt(document, QStringLiteral("A  |")).font().weight(), QFont::DemiBold);
    // The list item's text hangs at its tab stop.
    const QTextBlock item = document.find(QStringLiteral("первое")).block();
    EXPECT_GT(item.blockFormat().leftMargin(), 0);
    EXPECT_EQ(item.blockFormat().tabPositions().size(), 1);
}

TEST(MarkdownTextView, LinksOpenOnlyForWebAndMailAndTheProgram)
{
    UrlCatcher web;
    UrlCatcher files;
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &web, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    QList<QUrl> program;
    MarkdownLinks::setProgramLinkHandler([&](const QUrl &url) { program.append(url); });

    MarkdownTextView view;
    view.apply(QStringLiteral("[сайт](https://example.org) [файл](file:///etc/passwd) [встреча](sayloom://meeting/1) "
                              "[скрипт](javascript:alert(1)) [почта](mailto:a@example.org)"));
    for (const char *link : {"https://example.org", "file:///etc/passwd", "sayloom://meeting/1", "javascript:alert(1)",
                             "mailto:a@example.org"})
        Q_EMIT view.anchorClicked(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(web.urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org")), QUrl(QStringLiteral("mailto:a@example.org"))}));
    EXPECT_TRUE(files.urls.isEmpty());
    EXPECT_EQ(program, QList<QUrl>{QUrl(QStringLiteral("sayloom://meeting/1"))});
    // Links look like links.
    const QTextCharFormat link = formatAt(*view.document(), QStringLiteral("сайт"));
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.org"));
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_EQ(link.foreground().color(), KitColors::brandTeal(view.palette()));
    // No resource is ever loaded.
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());

    MarkdownLinks::setProgramLinkHandler({});
    for (const char *scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST(MarkdownTextView, ContextMenuAddsItsActionsAfterASeparator)
{
    MarkdownTextView view;
    view.apply(QStringLiteral("текст"));
    std::unique_ptr<QMenu> plain(view.buildContextMenu(QPoint(1, 1)));
    const qsizetype standard = plain ? plain->actions().size() : 0;
    QStringList ran;
    view.setMenuActions({{QStringLiteral("Первое"), [&] { ran.append(QStringLiteral("1")); }},
                         {QStringLiteral("Второе"), [&] { ran.append(QStringLiteral("2")); }}});
    std::unique_ptr<QMenu> menu(view.buildContextMenu(QPoint(1, 1)));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), standard + (standard > 0 ? 3 : 2));
    EXPECT_EQ(actions[actions.size() - 2]->text(), QStringLiteral("Первое"));
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Второе"));
    if (standard > 0) {
        EXPECT_TRUE(actions[standard]->isSeparator());
    }
    actions.last()->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("2")});
}

TEST(TranscriptTextView, RendersParagraphsInterjectionsAndMutedRows)
{
    using Part = UtteranceGroup::Part;
    const QList<Part> parts = {UtteranceGroup::Speech{QStringLiteral("Раз.")},
                               UtteranceGroup::Interjection{QStringLiteral("Борис"), QStringLiteral("Да")},
                               UtteranceGroup::Speech{QStringLiteral("Два.")}, UtteranceGroup::ParagraphBreak{},
                               UtteranceGroup::Speech{QStringLiteral("Три.")}};
    TranscriptTextView view;
    view.apply(parts, false);
    QTextDocument &document = *view.document();
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Раз. (Борис: Да) Два.\nТри."));
    EXPECT_EQ(document.lastBlock().blockFormat().topMargin(), 8);
    EXPECT_EQ(document.firstBlock().blockFormat().topMargin(), 0);
    const QTextCharFormat aside = formatAt(document, QStringLiteral("Борис"));
    EXPECT_TRUE(aside.font().italic());
    EXPECT_EQ(aside.foreground().color(), KitColors::secondary(view.palette()));
    EXPECT_EQ(formatAt(document, QStringLiteral("Раз")).foreground().color(), KitColors::primary(view.palette()));
    EXPECT_EQ(copiedSelection(view), QStringLiteral("Раз. (Борис: Да) Два.\nТри."));

    view.measure(300);
    view.apply(parts, false);
    EXPECT_EQ(view.renderCount(), 1);
    EXPECT_EQ(view.cache().measured().size(), 1);
    view.apply(parts, true);
    EXPECT_EQ(view.renderCount(), 2);
    EXPECT_TRUE(view.cache().isEmpty());
    EXPECT_EQ(formatAt(document, QStringLiteral("Раз")).foreground().color(), KitColors::secondary(view.palette()));
}

TEST(TranscriptTextView, EstimatesDuringALiveResizeAndMeasuresOnceItEnds)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *view = new TranscriptTextView;
    column->addWidget(view);
    column->addStretch(1);
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("слово ");
    view->apply({UtteranceGroup::Speech{words.trimmed()}}, false);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->width() > 0; }));
    // Let the first burst (the window coming up) settle.
    if (WindowResizeBurst::of(&window)->isResizing()) {
        ASSERT_TRUE(waitUntil([&] { return !WindowResizeBurst::of(&window)->isResizing(); }));
    }

    view->cache().clear();
    const QSizeF exact = *view->measure(500);
    const TranscriptMeasureCache::Measurement known = view->cache().measured().first();
    const int epoch = TranscriptResizeEpoch::shared().value();
    const int layouts = view->layoutCount();

    window.resize(420, 400);
    ASSERT_TRUE(waitUntil([&] { return view->isLiveResizing(); }));
    const QSizeF estimate = *view->measure(300);
    EXPECT_EQ(estimate.height(), TranscriptMeasureCache::estimate(known, 300, view->lineHeight()));
    EXPECT_GT(estimate.height(), exact.height());
    EXPECT_TRUE(view->servedApproximate());
    EXPECT_EQ(view->layoutCount(), layouts);
    EXPECT_EQ(view->cache().measured().size(), 1);

    ASSERT_TRUE(waitUntil([&] { return TranscriptResizeEpoch::shared().value() == epoch + 1; }));
    EXPECT_FALSE(view->isLiveResizing());
    EXPECT_FALSE(view->servedApproximate());
    // Exact again.
    view->measure(300);
    EXPECT_GT(view->layoutCount(), layouts);
    EXPECT_TRUE(view->cache().exact(300).has_value());
}

TEST(TranscriptTextView, AResizeWithoutEstimatesDoesNotBump)
{
    TranscriptTextView view;
    view.apply({UtteranceGroup::Speech{QStringLiteral("Коротко.")}}, false);
    const int epoch = TranscriptResizeEpoch::shared().value();
    view.willStartLiveResize();
    view.measure(200);   // nothing cached yet: exact
    view.didEndLiveResize();
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_EQ(TranscriptResizeEpoch::shared().value(), epoch);
}

TEST(TranscriptTextView, TwentyRowsEndingTheirResizeTogetherRaiseTheCounterOnce)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QList<TranscriptTextView *> rows;
    for (int i = 0; i < 20; ++i) {
        auto *row = new TranscriptTextView;
        row->apply({UtteranceGroup::Speech{QStringLiteral("Строка номер %1 с несколькими словами").arg(i)}}, false);
        column->addWidget(row);
        rows.append(row);
    }
    window.resize(500, 900);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return rows.last()->isVisible(); }));
    WindowResizeBurst *burst = WindowResizeBurst::of(&window);
    if (burst->isResizing()) {
        ASSERT_TRUE(waitUntil([&] { return !burst->isResizing(); }));
    }
    for (TranscriptTextView *row : rows)
        row->measure(480);
    int raised = 0;
    QObject receiver;
    QObject::connect(&TranscriptResizeEpoch::shared(), &TranscriptResizeEpoch::valueChanged, &receiver, [&] { ++raised; });
    window.resize(300, 900);
    ASSERT_TRUE(waitUntil([&] { return burst->isResizing(); }));
    for (TranscriptTextView *row : rows)
        row->measure(250);
    ASSERT_TRUE(waitUntil([&] { return raised > 0; }));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_EQ(raised, 1);
}

TEST(MarkdownText, ChatThemeKeepsDeepHeadingsPlainAndOneBullet)
{
    MarkdownText chat(QStringLiteral("### Третий\n\n#### Четвёртый\n\n- раз\n  - два"));
    QTextDocument &document = *chat.document();
    EXPECT_EQ(formatAt(document, QStringLiteral("Третий")).font().weight(), QFont::DemiBold);
    EXPECT_EQ(formatAt(document, QStringLiteral("Четвёртый")).font().weight(), QFont::Normal);
    EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("•\tдва"))) << document.toPlainText().toStdString();
    MarkdownTextView selectable;
    selectable.apply(QStringLiteral("#### Четвёртый\n\n- раз\n  - два"));
    EXPECT_EQ(formatAt(*selectable.document(), QStringLiteral("Четвёртый")).font().weight(), QFont::DemiBold);
    EXPECT_TRUE(selectable.document()->toPlainText().contains(QStringLiteral("◦\tдва")));
}

TEST(MarkdownTextView, AClickBelowTheVisiblePartOfAClippedTextReachesTheViewBehind)
{
    QWidget window;
    auto *behind = new QWidget(&window);
    behind->setGeometry(0, 0, 300, 300);
    auto *clip = new QWidget(&window);
    clip->setGeometry(0, 0, 300, 100);
    auto *text = new MarkdownTextView(clip);
    text->apply(QStringLiteral("Свёрнутое саммари"));
    text->setGeometry(0, 0, 300, 300);
    window.resize(300, 300);
    window.show();
    EXPECT_EQ(window.childAt(10, 50), text->viewport());
    EXPECT_EQ(window.childAt(10, 200), behind);
}
