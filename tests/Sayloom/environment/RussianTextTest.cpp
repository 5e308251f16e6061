#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

// The interface is Russian: every glyph of a Russian sentence must come from a real font, or
// every screen shows boxes.
TEST(RussianText, WidgetGrabbedToPngShowsEveryGlyph)
{
    const QString text = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖИК «Запись» — №5");
    QLabel label(text);
    label.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; padding: 8px; }"));
    label.adjustSize();

    const QFontMetrics metrics(label.font());
    for (const QChar c : text)
        EXPECT_TRUE(metrics.inFont(c)) << "no glyph for U+" << std::hex << int(c.unicode());

    const QPixmap picture = label.grab();
    ASSERT_FALSE(picture.isNull());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("label.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));

    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    // Drawn text covers a visible share of the picture, not a blank or a solid block.
    const double share = double(dark) / (image.width() * image.height());
    EXPECT_GT(share, 0.02);
    EXPECT_LT(share, 0.6);
}
