#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "interfacekit/FlowParticipants.h"
#include "interfacekit/KitLayouts.h"
#include "interfacekit/KitStyle.h"
#include "interfacekit/ParticipationBar.h"
#include "interfacekit/RegularWindows.h"
#include "interfacekit/RowHoverHighlight.h"
#include "interfacekit/SectionCard.h"
#include "interfacekit/SpeakerAvatar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

QWidget *fixedBox(QWidget *parent, int width, int height)
{
    auto *box = new QWidget(parent);
    box->setFixedSize(width, height);
    return box;
}

Speaker person(int n, const QString &name, qint64 colorIndex = -1)
{
    return Speaker(fixedUuid(n), name, std::nullopt, std::nullopt, true, false, colorIndex);
}

// Whether two colours are the same to the eye (antialiasing may move a channel by a step).
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

TEST(KitLayouts, FlowLayoutWrapsItsChildren)
{
    QWidget host;
    auto *flow = new FlowLayout(6, &host);
    QList<QWidget *> chips = {fixedBox(&host, 40, 20), fixedBox(&host, 40, 24), fixedBox(&host, 40, 18)};
    for (QWidget *chip : chips)
        flow->addWidget(chip);
    EXPECT_EQ(flow->heightForWidth(100), 48);
    EXPECT_EQ(flow->sizeHint(), QSize(138, 24));
    flow->setGeometry(QRect(0, 0, 100, 48));
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(46, 0, 40, 24));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 30, 40, 18));
    // A hidden child takes no place.
    chips[1]->hide();
    EXPECT_EQ(flow->heightForWidth(100), 20);
}

TEST(KitLayouts, ParticipantsGridColumnsFollowTheWidth)
{
    ArchiveFixture archive;
    QList<Speaker> speakers;
    for (int i = 0; i < 4; ++i)
        speakers.append(archive.speaker(QStringLiteral("Участник %1").arg(i)));
    const Meeting meeting = archive.meeting(QStringLiteral("Встреча"), 1'700'000'000);
    QList<ParticipantRowInput> inputs;
    FlowParticipants grid([&](const ParticipantRowInput &input, QWidget *parent) {
        inputs.append(input);
        auto *row = new QLabel(input.speaker.name(), parent);
        row->setFixedHeight(30);
        return row;
    });
    auto filter = std::make_shared<QSet<QUuid>>();
    grid.setParticipants(speakers, meeting, {}, {{speakers[1].id(), 0.25f}}, {{speakers[2].id(), 3}}, filter, {});
    ASSERT_EQ(inputs.size(), 4);
    EXPECT_EQ(inputs[0].distance, std::nullopt);
    EXPECT_EQ(inputs[1].distance, 0.25f);
    EXPECT_EQ(inputs[0].replyCount, 0);
    EXPECT_EQ(inputs[2].replyCount, 3);
    EXPECT_EQ(inputs[3].participants.size(), 4);
    EXPECT_EQ(inputs[3].filter, filter);
    EXPECT_FALSE(inputs[0].reserveDirectorySlot);

    const struct {
        int width;
        QList<QRect> rows;
        int height;
    } cases[] = {
        {540, {QRect(0, 0, 265, 30), QRect(275, 0, 265, 30), QRect(0, 40, 265, 30), QRect(275, 40, 265, 30)}, 70},
        {529, {QRect(0, 0, 529, 30), QRect(0, 40, 529, 30), QRect(0, 80, 529, 30), QRect(0, 120, 529, 30)}, 150},
        {800, {QRect(0, 0, 260, 30), QRect(270, 0, 260, 30), QRect(540, 0, 260, 30), QRect(0, 40, 260, 30)}, 70},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(grid.heightForWidth(c.width), c.height);
        grid.resize(c.width, c.height);
        grid.layout()->activate();
        grid.layout()->setGeometry(QRect(0, 0, c.width, c.height));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(grid.rows()[i]->geometry(), c.rows[i]) << i;
    }
    grid.setParticipants({}, meeting, {}, {}, {}, filter, {});
    EXPECT_EQ(grid.heightForWidth(500), 0);
}

TEST(KitViews, CardSpansTheWidthAndHeaderKeepsItsBadge)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *content = new QLabel(QStringLiteral("узко"));
    auto *card = new SectionCard(content);
    column->addWidget(card);
    auto *header = new SectionHeader(QStringLiteral("text.alignleft"),
                                     QStringLiteral("Длинный заголовок раздела"), Qt::red);
    column->addWidget(header);
    window.resize(500, 200);
    window.show();
    column->activate();
    EXPECT_EQ(card->width(), 500);
    EXPECT_EQ(content->x(), 16);
    EXPECT_EQ(content->y(), 16);
    EXPECT_EQ(header->badgeRect().size(), QSize(24, 24));
    EXPECT_EQ(MetaPill(QStringLiteral("calendar"), QStringLiteral("12 марта")).text(), QStringLiteral("12 марта"));
    // The badge is drawn: its middle is tinted.
    const QImage image = window.grab().toImage();
    const QPoint badgeCorner = header->mapTo(&window, header->badgeRect().topLeft() + QPoint(2, 12));
    EXPECT_NE(image.pixelColor(badgeCorner), window.palette().color(QPalette::Window));
}

TEST(KitViews, AvatarStackShowsAtMostMaxShownAndCountsTheRest)
{
    QList<Speaker> five;
    for (int i = 0; i < 5; ++i)
        five.append(person(i + 1, QStringLiteral("Имя%1 Фамилия").arg(i)));
    const struct {
        int speakers;
        int maxShown;
        int avatars;
        QString counter;
    } cases[] = {{5, 3, 3, QStringLiteral("+2")}, {2, 3, 2, QString()}, {0, 3, 0, QString()}, {4, 0, 0, QStringLiteral("+4")},
                 {4, -2, 0, QStringLiteral("+4")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxShown);
        AvatarStack stack(five.mid(0, c.speakers), 24, c.maxShown);
        const QList<AvatarDisc *> discs = stack.discs();
        ASSERT_EQ(discs.size(), c.avatars + (c.counter.isEmpty() ? 0 : 1));
        for (int i = 0; i < c.avatars; ++i)
            EXPECT_EQ(discs[i]->look().text, SpeakerPalette::initials(five[i]));
        if (!c.counter.isEmpty()) {
            EXPECT_EQ(discs.last()->look().text, c.counter);
        }
        // Each disc overlaps the previous one by 0.32 of its diameter.
        if (discs.size() > 1) {
            EXPECT_EQ(discs[1]->x(), 16);
        }
    }
    EXPECT_EQ(AvatarStack(five, 24, 3).accessibleName(),
              QStringLiteral("Участники: Имя0 Фамилия, Имя1 Фамилия, Имя2 Фамилия, Имя3 Фамилия, Имя4 Фамилия"));
    EXPECT_EQ(AvatarStack({}, 24, 3).accessibleName(), QStringLiteral("Нет участников"));

    const QPalette palette = QApplication::palette();
    const AvatarDisc::Look nobody = SpeakerAvatar::look(std::nullopt, 40, {}, palette);
    EXPECT_EQ(nobody.text, QStringLiteral("?"));
    EXPECT_FALSE(nobody.ring.has_value());
    const AvatarDisc::Look unnamed = SpeakerAvatar::look(person(7, QString(), 3), 40, {}, palette);
    EXPECT_EQ(unnamed.text, QStringLiteral("?"));
    ASSERT_TRUE(unnamed.ring.has_value());
    EXPECT_EQ(unnamed.textColor, KitColors::speakerColor(SpeakerColor::palette(3), palette));
    EXPECT_EQ(unnamed.font.pixelSize(), 16);
}

TEST(KitViews, ParticipationBarKeepsTinySegmentsVisible)
{
    ParticipationBreakdown breakdown;
    ParticipationBreakdown::Segment big;
    big.speakerID = fixedUuid(1);
    big.name = QStringLiteral("Анна");
    big.colorIndex = 4;
    big.fraction = 0.995;
    big.percent = 99;
    ParticipationBreakdown::Segment other;
    other.name = QStringLiteral("Остальные");
    other.colorIndex = -1;
    other.fraction = 0.005;
    other.percent = 1;
    other.isOther = true;
    breakdown.segments = {big, other};
    const auto extents = ParticipationBar::segmentExtents(breakdown, 301);
    EXPECT_NEAR(extents[0].second, 298.0, 0.01);
    EXPECT_EQ(extents[1], (std::pair<double, double>{extents[0].second + 1.5, 2}));
    EXPECT_EQ(ParticipationBar::segmentColor(other, {}), SpeakerColor::secondary());
    EXPECT_EQ(ParticipationBar::segmentColor(big, {}), SpeakerColor::palette(4));

    ParticipationBar bar(breakdown);
    bar.resize(301, 80);
    bar.show();
    bar.layout()->activate();
    ASSERT_EQ(bar.bar()->width(), 301);
    const QImage image = bar.bar()->grab().toImage();
    const QPalette palette = bar.palette();
    EXPECT_TRUE(near(image.pixelColor(150, 6), KitColors::speakerColor(SpeakerColor::palette(4), palette)));
    EXPECT_TRUE(near(image.pixelColor(296, 6), KitColors::speakerColor(SpeakerColor::palette(4), palette)));
    // The folded segment: secondary colour, between the gap and the capsule's clipped end.
    EXPECT_FALSE(near(image.pixelColor(300, 6), KitColors::speakerColor(SpeakerColor::palette(4), palette)));
    // Legend: names and percentages.
    const QList<QLabel *> labels = bar.legend()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : labels)
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{"Анна", "99%", "Остальные", "1%"}));
}

TEST(RegularWindowsRegistry, LastClosedWindowLeavesOnlyTheTray)
{
    QApplication::setQuitOnLastWindowClosed(false);
    RegularWindows &registry = RegularWindows::shared();
    QList<bool> changes;
    QObject watcher;
    QObject::connect(&registry, &RegularWindows::regularChanged, &watcher, [&](bool open) { changes.append(open); });
    QWidget first;
    QWidget second;
    registry.show(&first);
    registry.show(&second);
    registry.registerWindow(&first);   // once only
    EXPECT_EQ(registry.count(), 2);
    EXPECT_TRUE(first.isVisible());

    first.close();
    ASSERT_TRUE(waitUntil([&] { return registry.count() == 1; }));
    EXPECT_FALSE(registry.contains(&first));
    // Hidden is not closed: the window stays registered.
    second.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(registry.contains(&second));
    second.show();
    second.close();
    ASSERT_TRUE(waitUntil([&] { return registry.count() == 0; }));
    EXPECT_EQ(changes, (QList<bool>{true, false}));

    // A window whose close is refused stays.
    class Stubborn : public QWidget {
    protected:
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    } stubborn;
    registry.show(&stubborn);
    stubborn.close();
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(registry.contains(&stubborn));

    // Shown again after closing, a window registers anew; destroying it lets go.
    {
        QWidget again;
        registry.show(&again);
        EXPECT_EQ(registry.count(), 2);
    }
    EXPECT_EQ(registry.count(), 1);
    // The program keeps running with no regular window: its event loop still turns.
    stubborn.hide();
    bool running = false;
    QTimer::singleShot(10, [&] { running = true; });
    EXPECT_TRUE(waitUntil([&] { return running; }));
}

TEST(KitViews, RowHoverHighlightFollowsThePointerAndItsSwitch)
{
    QWidget list;
    auto *row = new QLabel(QStringLiteral("Строка"), &list);
    row->setGeometry(20, 20, 200, 30);
    auto *highlight = new RowHoverHighlight(row, 6, 4, 7, false);
    ASSERT_NE(highlight->highlight(), nullptr);
    EXPECT_EQ(highlight->highlight()->geometry(), QRect(14, 16, 212, 38));
    list.resize(300, 100);
    list.show();

    QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
    QApplication::sendEvent(row, &enter);
    // Switched off it never shows, but it keeps track of the pointer.
    EXPECT_TRUE(highlight->isHovered());
    EXPECT_FALSE(highlight->isShown());
    highlight->setEnabled(true);
    EXPECT_TRUE(highlight->isShown());
    const QImage lit = list.grab().toImage();
    EXPECT_NE(lit.pixelColor(16, 18), list.palette().color(QPalette::Window));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(highlight->isShown());
    EXPECT_EQ(list.grab().toImage().pixelColor(16, 18), list.palette().color(QPalette::Window));
    // The highlight follows the row.
    row->move(40, 50);
    EXPECT_EQ(highlight->highlight()->geometry(), QRect(34, 46, 212, 38));
}

TEST(KitViews, SymbolsComeFromTheDesktopThemeTinted)
{
    const QPixmap play = Symbols::pixmap(QStringLiteral("play.circle.fill"), Qt::red, 24);
    ASSERT_FALSE(play.isNull());
    EXPECT_EQ(play.size(), QSize(24, 24));
    const QImage image = play.toImage();
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel.rgb(), QColor(Qt::red).rgb());
                ++tinted;
            }
        }
    }
    EXPECT_GT(tinted, 20);
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::red, 24).isNull());
    // Text styles scale from the application font.
    EXPECT_EQ(TextStyles::font(TextStyle::body).pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_LT(TextStyles::font(TextStyle::caption).pointSizeF(), TextStyles::font(TextStyle::body).pointSizeF());
    EXPECT_GT(TextStyles::font(TextStyle::title).pointSizeF(), TextStyles::font(TextStyle::title3).pointSizeF());
    // The accent follows the appearance.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    EXPECT_TRUE(KitColors::isDark(dark));
    EXPECT_EQ(KitColors::brandTeal(dark), QColor::fromRgbF(0.275f, 0.796f, 0.737f));
    EXPECT_EQ(KitColors::brandTeal(QPalette(Qt::white)), QColor::fromRgbF(0.024f, 0.478f, 0.455f));
}
