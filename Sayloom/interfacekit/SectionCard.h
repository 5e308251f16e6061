#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace sayloom {

// A full-width card around one content widget: 16 px of padding, the control background in a
// rounded rectangle (radius 12) with a hairline border of the primary colour at 0.07.
class SectionCard : public QWidget {
    Q_OBJECT
public:
    explicit SectionCard(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
};

// A section's heading: a tinted symbol badge (24 × 24, radius 7) and the title in semibold.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString &icon, const QString &title, const QColor &tint, QWidget *parent = nullptr);
    QString title() const;
    QRect badgeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QColor m_tint;
    QWidget *m_badge;
    QLabel *m_title;
};

// A small capsule with a symbol and a short fact (a date, a duration).
class MetaPill : public QWidget {
    Q_OBJECT
public:
    MetaPill(const QString &icon, const QString &text, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
};

} // namespace sayloom
