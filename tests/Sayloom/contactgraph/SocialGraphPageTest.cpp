#include "SocialGraphPageHarness.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using Filter = SocialGraphAnalysis::Filter;

namespace {

constexpr double dayMs = 86'400'000.0;

// A page that shows only what the test gives it.
class SocialGraphPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(page.waitReady());
        page.setData(page.document());
    }
    void click(const QString &selector)
    {
        page.js(u"document.querySelector(%1).click(); 1"_s.arg(quoted(selector)));
    }
    static QString quoted(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    QStringList texts(const QString &selector)
    {
        return page.js(u"Array.prototype.map.call(document.querySelectorAll(%1), function (e) { return e.textContent; })"_s
                           .arg(quoted(selector)))
            .toStringList();
    }
    bool hidden(const QString &selector)
    {
        return page.js(u"document.querySelector(%1).classList.contains('hidden')"_s.arg(quoted(selector))).toBool();
    }
    void escape() { page.js(u"document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); 1"_s); }

    SocialGraphPageHarness page{false};
};

} // namespace

TEST_F(SocialGraphPage, SizeLimitReadOut)
{
    const struct {
        int value;
        QString text;
    } cases[] = {{50, u"без ограничения"_s}, {21, u"21 участника"_s}, {3, u"3 участников"_s}, {11, u"11 участников"_s}, {22, u"22 участников"_s}};
    for (const auto &c : cases) {
        page.js(u"var r = document.getElementById('maxSize'); r.value = %1; r.dispatchEvent(new Event('input')); 1"_s.arg(c.value));
        EXPECT_EQ(page.text(u"#maxSizeText"_s), c.text) << c.value;
    }
}

TEST_F(SocialGraphPage, SwitchingViewsRequestsOnlyWhenTheFilterChanges)
{
    page.js(u"var p = document.getElementById('period'); p.value = '30'; p.dispatchEvent(new Event('change')); 1"_s);
    qsizetype from = page.messages.size();
    click(u"[data-view=time]"_s);
    auto sent = page.messagesSince(from, u"filters"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][u"period"_s].toInt(), 0);
    EXPECT_EQ(sent[0][u"maxSize"_s].toInt(), 0);
    EXPECT_TRUE(hidden(u"#periodBox"_s));
    EXPECT_FALSE(hidden(u"#yearNote"_s));

    from = page.messages.size();
    click(u"[data-view=graph]"_s);
    sent = page.messagesSince(from, u"filters"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][u"period"_s].toInt(), 30);

    from = page.messages.size();
    click(u"[data-view=orbits]"_s);
    click(u"[data-view=graph]"_s);
    EXPECT_TRUE(page.messagesSince(from, u"filters"_s).isEmpty());
    // Time and dynamics share their filter: moving between them costs nothing either.
    click(u"[data-view=time]"_s);
    from = page.messages.size();
    click(u"[data-view=trend]"_s);
    EXPECT_TRUE(page.messagesSince(from, u"filters"_s).isEmpty());
}

TEST_F(SocialGraphPage, TheSliderRequestsOnceAfterTheLastMove)
{
    const qsizetype from = page.messages.size();
    page.js(u"var r = document.getElementById('maxSize');"
            u"[40, 30, 20, 12].forEach(function (v) { r.value = v; r.dispatchEvent(new Event('input')); }); 1"_s);
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(page.messages.cbegin() + from, page.messages.cend(),
                           [](const QJsonObject &m) { return m[u"type"_s] == u"filters"_s; });
    }));
    const auto sent = page.messagesSince(from, u"filters"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][u"maxSize"_s].toInt(), 12);
    EXPECT_EQ(sent[0][u"weight"_s].toString(), u"sizeAdjusted"_s);
}

TEST_F(SocialGraphPage, AgoTexts)
{
    QJsonObject document = page.document();
    QJsonArray people = document[u"people"_s].toArray();
    const double now = document[u"now"_s].toDouble();
    const struct {
        int days;
        QString text;
    } cases[] = {{1, u"вчера"_s}, {13, u"13 дней назад"_s}, {14, u"2 нед. назад"_s}, {59, u"8 нед. назад"_s},
                 {60, u"2 мес. назад"_s}, {400, u"1 год назад"_s}, {0, u"сегодня"_s}, {3, u"3 дня назад"_s}};
    for (int i = 0; i < int(std::size(cases)); ++i) {
        QJsonObject person = people[i].toObject();
        person[u"cnt"_s] = 1;
        person[u"last"_s] = now - cases[i].days * dayMs - 1000;
        people[i] = person;
    }
    document[u"people"_s] = people;
    page.setData(document);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        page.searchAndPick(people[i].toObject()[u"name"_s].toString());
        const QStringList figures = texts(u"#personFigures .fig span"_s);
        ASSERT_EQ(figures.size(), 3);
        EXPECT_EQ(figures[2], cases[i].text) << cases[i].days;
    }
}

TEST_F(SocialGraphPage, PanelFiguresEqualThePayload)
{
    const QJsonObject document = page.document();
    int withMeetings = 0;
    for (const QJsonValue &person : document[u"people"_s].toArray())
        withMeetings += person.toObject()[u"cnt"_s].toInt() > 0 ? 1 : 0;
    EXPECT_EQ(texts(u"#periodFigures .fig b"_s),
              (QStringList{QString::number(withMeetings), QString::number(document[u"meetingCount"_s].toInt()),
                           QString::number(document[u"clusters"_s].toArray().size())}));
    EXPECT_EQ(texts(u"#panel [data-comm]"_s).size(), document[u"clusters"_s].toArray().size());
    EXPECT_TRUE(page.text(u"#panel"_s).contains(u"Альфа · 43% встреч"_s));
    // The person who meets only the owner is counted in the disabled last row.
    EXPECT_TRUE(page.text(u"#panel .row.off"_s).contains(u"Общаются только с вами1"_s));

    page.searchAndPick(u"Олег"_s);
    const QJsonObject oleg = document[u"people"_s].toArray()[page.indexOf(u"Олег Решетников"_s)].toObject();
    // Met 90 and 40 days before 1 December 2026: dates of this year carry no year.
    EXPECT_EQ(texts(u"#personFigures .fig b"_s),
              (QStringList{QString::number(oleg[u"cnt"_s].toInt()), u"2 сент"_s, u"22 окт"_s}));
    EXPECT_TRUE(page.text(u"#panel"_s).contains(u"Общается только с вами"_s));
    EXPECT_TRUE(page.text(u"#panel"_s).contains(u"За этот период — только встречи вдвоём с вами."_s));
}

TEST_F(SocialGraphPage, APersonWithoutMeetingsInThePeriodShowsDashes)
{
    page.setData(page.document(Filter::fromChoices(30, 0, u"count"_s, 0)));
    page.searchAndPick(u"Олег"_s);
    EXPECT_EQ(texts(u"#personFigures .fig b"_s), (QStringList{u"0"_s, u"—"_s, u"—"_s}));
    EXPECT_EQ(texts(u"#personFigures .fig span"_s).value(2), u"последняя"_s);
}

TEST_F(SocialGraphPage, OneGroupHasNothingToCompare)
{
    QJsonObject document = page.document();
    QJsonArray clusters = document[u"clusters"_s].toArray();
    while (clusters.size() > 1)
        clusters.removeLast();
    QJsonArray people = document[u"people"_s].toArray();
    for (int i = 0; i < people.size(); ++i) {
        QJsonObject person = people[i].toObject();
        if (person[u"comm"_s].toInt() > 0)
            person[u"comm"_s] = -1;
        people[i] = person;
    }
    document[u"clusters"_s] = clusters;
    document[u"people"_s] = people;
    document[u"groupPeople"_s] = QJsonArray{QJsonArray{0}};
    document[u"gaps"_s] = QJsonArray();
    document[u"singleBridges"_s] = QJsonArray();
    page.setData(document);
    click(u"[data-view=bridges]"_s);
    EXPECT_EQ(page.text(u"#fewGroups"_s), u"Групп пока меньше двух — сравнивать нечего."_s);
}

TEST_F(SocialGraphPage, TheDynamicsTableNeverListsRareContacts)
{
    QJsonObject document = page.document();
    ASSERT_GT(document[u"trendWindow"_s].toArray()[0].toInt(), 0);
    bool anyRare = false;
    for (const QJsonValue &person : document[u"people"_s].toArray())
        anyRare = anyRare || person.toObject()[u"trend"_s].toString() == u"rare"_s;
    ASSERT_TRUE(anyRare);
    click(u"[data-view=trend]"_s);
    const QStringList kinds = page.js(u"Array.prototype.map.call(document.querySelectorAll('[data-kind]'),"
                                      u" function (b) { return b.getAttribute('data-kind'); })"_s).toStringList();
    EXPECT_EQ(kinds, (QStringList{u"down"_s, u"gone"_s, u"up"_s, u"new"_s, u"flat"_s}));
    for (const QString &kind : kinds) {
        click(u"[data-kind=%1]"_s.arg(kind));
        EXPECT_FALSE(texts(u"#trendTable .tag"_s).contains(u"редко"_s)) << kind.toStdString();
    }
    // A click on a row selects its person; a second click clears the selection.
    click(u"[data-kind=flat]"_s);
    if (!texts(u"#trendTable tr[data-p]"_s).isEmpty()) {
        click(u"#trendTable tr[data-p]"_s);
        EXPECT_FALSE(page.text(u"#personFigures"_s).isEmpty());
        click(u"#trendTable tr[data-p]"_s);
        EXPECT_FALSE(page.text(u"#periodFigures"_s).isEmpty());
    }
}

TEST_F(SocialGraphPage, SearchReadsYoAsYe)
{
    const struct {
        QString typed;
        QString found;
    } cases[] = {{u"елкин"_s, u"Дмитрий Ёлкин"_s}, {u"ЁЛКИН"_s, u"Дмитрий Ёлкин"_s}, {u"ёвгения"_s, u"Евгения Ли"_s},
                 {u"  ПЕТРОВА  "_s, u"Анна Петрова"_s}};
    for (const auto &c : cases) {
        page.js(u"var s = document.getElementById('search'); s.value = %1; s.dispatchEvent(new Event('input')); 1"_s.arg(quoted(c.typed)));
        EXPECT_EQ(texts(u"#results [data-hit] span:first-child"_s), QStringList{c.found}) << c.typed.toStdString();
    }
    page.js(u"var s = document.getElementById('search'); s.value = 'Щукин'; s.dispatchEvent(new Event('input')); 1"_s);
    EXPECT_EQ(page.text(u"#results"_s), u"Никого не нашли"_s);
}

TEST_F(SocialGraphPage, EscapeClosesTheListThenTheSelectionThenTheGroup)
{
    page.searchAndPick(u"Анна"_s);
    ASSERT_FALSE(page.text(u"#personFigures"_s).isEmpty());
    page.js(u"var s = document.getElementById('search'); s.value = 'Бо'; s.dispatchEvent(new Event('input')); 1"_s);
    ASSERT_FALSE(hidden(u"#results"_s));
    escape();
    EXPECT_TRUE(hidden(u"#results"_s));
    EXPECT_EQ(page.js(u"document.getElementById('search').value"_s).toString(), QString());
    EXPECT_FALSE(page.text(u"#personFigures"_s).isEmpty());   // the selection stays
    escape();
    EXPECT_FALSE(page.text(u"#periodFigures"_s).isEmpty());
    click(u"#panel [data-comm='0']"_s);
    EXPECT_EQ(page.js(u"document.querySelector(\"#panel [data-comm='0']\").getAttribute('aria-pressed')"_s).toString(), u"true"_s);
    escape();
    EXPECT_EQ(page.js(u"document.querySelector(\"#panel [data-comm='0']\").getAttribute('aria-pressed')"_s).toString(), u"false"_s);
}

TEST_F(SocialGraphPage, BackboneWithoutStrongTiesShowsTheEmptyState)
{
    QJsonObject document = page.document();
    QJsonArray edges = document[u"edges"_s].toArray();
    ASSERT_FALSE(edges.isEmpty());
    for (int i = 0; i < edges.size(); ++i) {
        QJsonObject edge = edges[i].toObject();
        edge[u"strong"_s] = false;
        edges[i] = edge;
    }
    document[u"edges"_s] = edges;
    page.setData(document);
    EXPECT_FALSE(hidden(u"#empty"_s));
    click(u"#backbone"_s);
    EXPECT_TRUE(hidden(u"#empty"_s));
}

TEST_F(SocialGraphPage, ThirtyDayOrbitsShowTheWeekAndMonthRingsOnly)
{
    // The canvas keeps no text: the test records what the page writes on it.
    page.js(u"window.drawnTexts = []; var fill = CanvasRenderingContext2D.prototype.fillText;"
            u"CanvasRenderingContext2D.prototype.fillText = function (t) { window.drawnTexts.push(String(t));"
            u" return fill.apply(this, arguments); }; 1"_s);
    page.js(u"var p = document.getElementById('period'); p.value = '30'; p.dispatchEvent(new Event('change')); 1"_s);
    page.setData(page.document(Filter::fromChoices(30, 0, u"sizeAdjusted"_s, 0)));
    page.js(u"window.drawnTexts = []; 1"_s);
    click(u"[data-view=orbits]"_s);
    const QStringList drawn = page.js(u"window.drawnTexts"_s).toStringList();
    EXPECT_TRUE(drawn.contains(u"неделя"_s));
    EXPECT_TRUE(drawn.contains(u"месяц"_s));
    for (const QString &ring : {u"3 месяца"_s, u"полгода"_s, u"год"_s, u"2 года"_s})
        EXPECT_FALSE(drawn.contains(ring)) << ring.toStdString();
    EXPECT_TRUE(drawn.contains(u"Я"_s));
}

TEST_F(SocialGraphPage, InsightPanesShowTheirTexts)
{
    click(u"[data-view=time]"_s);
    EXPECT_TRUE(page.text(u"#pane"_s).contains(u"Часы встреч по неделям"_s));
    EXPECT_EQ(page.js(u"document.querySelectorAll('#timeChart svg path').length > 0"_s).toBool(), true);
    EXPECT_TRUE(hidden(u"#canvas"_s));
    // Hovering the chart names the week under the pointer. The pane may draw its chart again between
    // two scripts, so the hover and the reading of that chart's own tip are one script.
    const QVariantMap tip =
        page.js(u"var svg = document.querySelector('#timeChart svg'), r = svg.getBoundingClientRect();"
                u"svg.dispatchEvent(new MouseEvent('mousemove', {clientX: r.right - 20, clientY: r.top + 40, bubbles: true}));"
                u"var tip = svg.parentNode.querySelector('#timeTip');"
                u"({text: tip.textContent, hidden: tip.classList.contains('hidden')})"_s)
            .toMap();
    EXPECT_TRUE(tip.value(u"text"_s).toString().startsWith(u"Неделя с "_s)) << tip.value(u"text"_s).toString().toStdString();
    EXPECT_FALSE(tip.value(u"hidden"_s).toBool());
    page.saveGrab(u"time"_s);
    click(u"[data-view=bridges]"_s);
    EXPECT_TRUE(page.text(u"#pane"_s).contains(u"Связные — кто соединяет группы"_s));
    EXPECT_TRUE(page.text(u"#pane"_s).contains(u"главный связной"_s));
    page.saveGrab(u"bridges"_s);
    click(u"[data-view=trend]"_s);
    EXPECT_TRUE(page.text(u"#pane"_s).contains(u"Сравнивать последние"_s));
    page.saveGrab(u"trend"_s);
    click(u"[data-view=orbits]"_s);
    EXPECT_TRUE(hidden(u"#pane"_s));
    page.saveGrab(u"orbits"_s);
    click(u"[data-view=graph]"_s);
    page.saveGrab(u"graph"_s);
}

TEST(SocialGraphPageDrawing, TwoLoadsOfOnePayloadGiveTheSamePixels)
{
    QStringList pictures;
    for (int load = 0; load < 2; ++load) {
        SocialGraphPageHarness page(false);
        ASSERT_TRUE(page.waitReady());
        page.setData(page.document());
        pictures.append(page.js(u"document.getElementById('canvas').toDataURL()"_s).toString());
    }
    ASSERT_GT(pictures[0].size(), 1000);
    EXPECT_EQ(pictures[0], pictures[1]);
}
