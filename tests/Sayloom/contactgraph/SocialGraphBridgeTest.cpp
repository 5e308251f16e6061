#include "SocialGraphPageHarness.h"
#include "TestSupport.h"

#include "contactgraph/SocialGraphWindow.h"
#include "interfacekit/RegularWindows.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using Filter = SocialGraphAnalysis::Filter;

namespace {

// The filters the view's worker was asked for, in order.
struct FilterLog {
    std::mutex mutex;
    QList<std::pair<quint64, Filter>> filters;

    void install(std::function<bool(quint64)> gate = {})
    {
        SocialGraphView::setWorkerHook([this, gate](quint64 generation, const Filter &filter) {
            {
                std::lock_guard lock(mutex);
                filters.append({generation, filter});
            }
            return gate ? gate(generation) : true;
        });
    }
    QList<std::pair<quint64, Filter>> snapshot()
    {
        std::lock_guard lock(mutex);
        return filters;
    }
};

// Every computation the view finished, recorded from the start so that none slips by unseen.
class Computations {
public:
    explicit Computations(SocialGraphView &view)
    {
        QObject::connect(&view, &SocialGraphView::computationFinished, &view,
                         [this](quint64 g, bool pushed) { finished.append({g, pushed}); });
    }
    bool waitPushed(quint64 generation, bool pushed = true)
    {
        return waitUntil([&] { return finished.contains({generation, pushed}); });
    }
    QList<std::pair<quint64, bool>> finished;
};

// How often a signal has been emitted since the counter was made.
template <class Object, class Signal>
std::shared_ptr<int> counter(Object *object, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(object, signal, object, [count] { ++*count; });
    return count;
}

} // namespace

TEST(SocialGraphBridge, ReadyComputesTheDefaultFilterAndPushesOnce)
{
    FilterLog log;
    log.install();
    SocialGraphPageHarness page;
    QList<std::pair<quint64, bool>> finished;
    QObject::connect(page.view.get(), &SocialGraphView::computationFinished, page.view.get(),
                     [&](quint64 g, bool pushed) { finished.append({g, pushed}); });
    ASSERT_TRUE(page.waitReady());
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.first(), (std::pair<quint64, bool>{1, true}));
    ASSERT_EQ(log.snapshot().size(), 1);
    EXPECT_EQ(log.snapshot().first().second, Filter::defaultFilter);
    // The page received the document: its period figures are drawn.
    EXPECT_TRUE(waitUntil([&] { return !page.text(u"#periodFigures"_s).isEmpty(); }));
    EXPECT_TRUE(page.messagesSince(0, u"filters"_s).isEmpty());
    EXPECT_EQ(page.view->generation(), 1u);
    page.view->setWorkerHook({});
}

TEST(SocialGraphBridge, ZerosAndAMissingWeightComputeWhatReadyComputes)
{
    FilterLog log;
    log.install();
    SocialGraphPageHarness page;
    Computations computations(*page.view);
    ASSERT_TRUE(page.waitReady());
    ASSERT_TRUE(computations.waitPushed(1));
    page.js(u"window.slPost({type: 'filters', period: 0, maxSize: 0, trendDays: 0});"_s);
    ASSERT_TRUE(computations.waitPushed(2));
    const struct {
        QJsonObject message;
        Filter expected;
    } cases[] = {
        {QJsonObject{{u"type"_s, u"filters"_s}, {u"period"_s, 30}, {u"maxSize"_s, 12}, {u"weight"_s, u"count"_s}, {u"trendDays"_s, 60}},
         Filter::fromChoices(30, 12, u"count"_s, 60)},
        {QJsonObject{{u"type"_s, u"filters"_s}, {u"period"_s, -5}, {u"maxSize"_s, 2.5}, {u"weight"_s, u"nonsense"_s}, {u"trendDays"_s, u"90"_s}},
         Filter::defaultFilter},
        {QJsonObject{{u"type"_s, u"filters"_s}}, Filter::defaultFilter},
    };
    quint64 generation = 2;
    for (const auto &c : cases) {
        page.view->handleMessage(c.message);
        ++generation;
        ASSERT_TRUE(computations.waitPushed(generation));
        EXPECT_EQ(log.snapshot().last().second, c.expected) << QJsonDocument(c.message).toJson().toStdString();
    }
    const auto filters = log.snapshot();
    EXPECT_EQ(filters[0].second, filters[1].second);
}

TEST(SocialGraphBridge, OnlyTheLatestOfTwoQuickRequestsReachesThePage)
{
    FilterLog log;
    QSemaphore firstMayGo;
    log.install([&](quint64 generation) {
        if (generation == 2)
            firstMayGo.acquire();   // the first request finishes only after the second
        return true;
    });
    SocialGraphPageHarness page;
    Computations computations(*page.view);
    ASSERT_TRUE(page.waitReady());
    ASSERT_TRUE(computations.waitPushed(1));
    page.js(u"window.slPost({type: 'filters', period: 30, maxSize: 0, weight: 'count', trendDays: 0});"
            u"window.slPost({type: 'filters', period: 365, maxSize: 0, weight: 'sizeAdjusted', trendDays: 0});"_s);
    ASSERT_TRUE(computations.waitPushed(3));
    firstMayGo.release();
    ASSERT_TRUE(computations.waitPushed(2, false));
    EXPECT_EQ(computations.finished, (QList<std::pair<quint64, bool>>{{1, true}, {3, true}, {2, false}}));
    // The page shows the second request's period: the panel explains the size-adjusted weighting.
    EXPECT_TRUE(page.text(u"#panel"_s).contains(u"Встреча вдвоём весит 1"_s));
}

TEST(SocialGraphBridge, OpenPersonNeedsAValidIndex)
{
    SocialGraphPageHarness page(false);
    const int count = page.snapshot.people.size();
    const QJsonValue refused[] = {QJsonValue(count), QJsonValue(-1), QJsonValue(u"3"_s), QJsonValue(1.5), QJsonValue()};
    for (const QJsonValue &index : refused) {
        QJsonObject message{{u"type"_s, u"openPerson"_s}};
        if (!index.isUndefined() && !index.isNull())
            message[u"index"_s] = index;
        page.view->handleMessage(message);
    }
    page.view->handleMessage(QJsonValue(u"openPerson"_s));
    page.view->handleMessage(QJsonObject{{u"type"_s, 7}, {u"index"_s, 0}});
    EXPECT_TRUE(page.opened.isEmpty());
    page.view->handleMessage(QJsonObject{{u"type"_s, u"openPerson"_s}, {u"index"_s, count - 1}});
    EXPECT_EQ(page.opened, QList<QUuid>{page.snapshot.people.last().id});
}

TEST(SocialGraphBridge, MessagesOfOtherShapesAreIgnored)
{
    SocialGraphPageHarness page(false);
    ASSERT_TRUE(page.waitReady());
    const quint64 before = page.view->generation();
    for (const QJsonValue &body : {QJsonValue(u"ready"_s), QJsonValue(QJsonArray{u"ready"_s}), QJsonValue(3),
                                   QJsonValue(QJsonObject{{u"kind"_s, u"ready"_s}}), QJsonValue(QJsonObject{{u"type"_s, u"reload"_s}})})
        page.view->handleMessage(body);
    EXPECT_EQ(page.view->generation(), before);
}

TEST(SocialGraphBridge, RevealsWhenThePageHasDrawn)
{
    SocialGraphPageHarness page;
    auto revealed = counter(page.view.get(), &SocialGraphView::revealed);
    ASSERT_TRUE(page.waitReady());
    ASSERT_TRUE(waitUntil([&] { return !page.messagesSince(0, u"rendered"_s).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return *revealed == 1; }));
    EXPECT_TRUE(page.view->isRevealed());
}

TEST(SocialGraphBridge, APageThatNeverDrawsIsRevealedAfterItsLoad)
{
    SocialGraphPageHarness page(false);   // no document ever reaches the page
    auto revealed = counter(page.view.get(), &SocialGraphView::revealed);
    auto loaded = counter(page.view->webView()->page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(waitUntil([&] { return *revealed == 1; }));
    EXPECT_EQ(*loaded, 1);   // the fallback starts at the end of the load
    EXPECT_TRUE(page.messagesSince(0, u"rendered"_s).isEmpty());
}

TEST(SocialGraphBridge, ACrashedRenderProcessReloadsOnceOnly)
{
    SocialGraphPageHarness page;
    Computations computations(*page.view);
    ASSERT_TRUE(page.waitReady());
    ASSERT_TRUE(computations.waitPushed(1));
    QWebEnginePage *webPage = page.view->webView()->page();
    auto terminated = counter(webPage, &QWebEnginePage::renderProcessTerminated);

    ASSERT_GT(webPage->renderProcessPid(), 0);
    ASSERT_EQ(::kill(pid_t(webPage->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return *terminated == 1; }));
    EXPECT_EQ(page.view->reloads(), 1);
    EXPECT_EQ(page.view->pageLoads(), 2);
    EXPECT_FALSE(page.view->isRevealed());
    // The reloaded page asks again and draws with the default filter.
    ASSERT_TRUE(computations.waitPushed(2));
    ASSERT_TRUE(waitUntil([&] { return page.view->isRevealed(); }));

    ASSERT_TRUE(waitUntil([&] { return webPage->renderProcessPid() > 0; }));
    ASSERT_EQ(::kill(pid_t(webPage->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return *terminated == 2; }));
    EXPECT_EQ(page.view->reloads(), 1);
    EXPECT_EQ(page.view->pageLoads(), 2);
}

TEST(SocialGraphBridge, LinksInThePageDoNotNavigate)
{
    SocialGraphPageHarness page(false);
    ASSERT_TRUE(page.waitReady());
    QList<QUrl> refused;
    QObject::connect(page.view.get(), &SocialGraphView::navigationRefused, page.view.get(),
                     [&](const QUrl &url) { refused.append(url); });
    page.js(u"var a = document.createElement('a'); a.href = 'https://example.invalid/'; a.textContent = 'x';"
            u"document.body.appendChild(a); a.click();"_s);
    ASSERT_TRUE(waitUntil([&] { return refused.size() >= 1; }));
    EXPECT_EQ(refused.first(), QUrl(u"https://example.invalid/"_s));
    page.js(u"window.location.href = 'https://example.invalid/other'; 1"_s);
    ASSERT_TRUE(waitUntil([&] { return refused.size() >= 2; }));
    EXPECT_EQ(refused.last(), QUrl(u"https://example.invalid/other"_s));
    // Still the same document: the page's controls are there and the address never changed.
    EXPECT_EQ(page.text(u"#fit"_s), u"Вписать"_s);
    EXPECT_NE(page.view->webView()->url().host(), u"example.invalid"_s);
    EXPECT_EQ(page.view->pageLoads(), 1);
}

TEST(SocialGraphWindow, OpensFromTheEntryAndHandsBackTheChosenPerson)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    ContactGraphArchive graph(archive);
    QList<QUuid> opened;
    SocialGraphWindow *window = SocialGraphWindow::open(graph.meetings, graph.people, archive.context(),
                                                        [&](const QUuid &id) { opened.append(id); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SocialGraphWindow::current(), window);
    EXPECT_EQ(window->windowTitle(), u"Граф общения"_s);
    EXPECT_TRUE(RegularWindows::shared().contains(window));
    SocialGraphView *view = window->view();
    Computations computations(*view);   // the page asks only once the event loop runs
    ASSERT_TRUE(computations.waitPushed(1));
    ASSERT_TRUE(waitUntil([&] { return view->isRevealed(); }));

    auto js = [&](const QString &script) {
        bool done = false;
        QVariant value;
        view->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return value;
    };
    // The graph draws its three groups.
    EXPECT_EQ(js(u"document.querySelectorAll('#panel [data-comm]').length"_s).toInt(), 3);
    EXPECT_TRUE(js(u"document.getElementById('empty').classList.contains('hidden')"_s).toBool());
    // A period change computes again.
    js(u"var p = document.getElementById('period'); p.value = '90'; p.dispatchEvent(new Event('change'));"_s);
    ASSERT_TRUE(computations.waitPushed(2));
    // «Открыть карточку» gives back the selected person's id.
    js(u"var s = document.getElementById('search'); s.value = 'Ника'; s.dispatchEvent(new Event('input'));"
       u"s.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
       u"document.getElementById('openCard').click();"_s);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUuid>{graph.person(u"Ника Белова"_s).id()});

    // Showing again keeps the window and its frame and gives it a fresh page.
    window->setGeometry(QRect(QPoint(120, 90), QSize(1000, 700)));
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(1000, 700); }));
    const QRect frame = window->geometry();
    EXPECT_TRUE(AppSettings::store().data(SocialGraphWindow::frameSettingsKey).has_value());
    SocialGraphWindow *again = SocialGraphWindow::show(SocialGraphSnapshot::build(graph.meetings, graph.people, archive.context()),
                                                       [](const QUuid &) {});
    EXPECT_EQ(again, window);
    EXPECT_NE(window->view(), view);
    EXPECT_EQ(window->geometry().size(), frame.size());

    // Closed, it leaves the slot and the registry; the next one takes the saved frame.
    window->close();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return SocialGraphWindow::current() == nullptr;
    }));
    SocialGraphWindow *next = SocialGraphWindow::show(SocialGraphSnapshot(), [](const QUuid &) {});
    EXPECT_EQ(next->size(), QSize(1000, 700));
    next->close();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return SocialGraphWindow::current() == nullptr;
    }));
}
