#include "interfacekit/SpeakerAvatar.h"

#include "interfacekit/KitStyle.h"
#include "records/Speaker.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sayloom {

namespace {

QFont discFont(double size, double share)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(size * share))));
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

AvatarDisc::AvatarDisc(double size, Look look, QWidget *parent)
    : QWidget(parent), m_size(size), m_look(std::move(look))
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

QSize AvatarDisc::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void AvatarDisc::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_size, m_size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.fill);
    painter.drawEllipse(circle);
    if (m_look.ring) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*m_look.ring, 1));
        painter.drawEllipse(circle.adjusted(0.75 + 0.5, 0.75 + 0.5, -0.75 - 0.5, -0.75 - 0.5));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(KitColors::controlBackground(palette()), 1.5));
    painter.drawEllipse(circle);
    painter.setFont(m_look.font);
    painter.setPen(m_look.textColor);
    painter.drawText(circle, Qt::AlignCenter, m_look.text);
}

AvatarDisc::Look SpeakerAvatar::look(const std::optional<Speaker> &speaker, double size, const MeetingSpeakerColors &colors,
                                     const QPalette &palette)
{
    const QFont font = discFont(size, 0.4);
    if (!speaker)
        return {KitColors::secondary(palette, 0.22), std::nullopt, QStringLiteral("?"), font, KitColors::secondary(palette)};
    const QColor color = KitColors::speakerColor(colors.resolvedColor(*speaker), palette);
    return {KitColors::withOpacity(color, 0.22), KitColors::withOpacity(color, 0.35), SpeakerPalette::initials(*speaker), font, color};
}

SpeakerAvatar::SpeakerAvatar(const std::optional<Speaker> &speaker, double size, const MeetingSpeakerColors &colors, QWidget *parent)
    : AvatarDisc(size, look(speaker, size, colors, parent ? parent->palette() : QApplication::palette()), parent)
{
    if (speaker)
        setAccessibleName(speaker->displayName());
}

QString AvatarStack::accessibleLabel(const QList<Speaker> &speakers)
{
    if (speakers.isEmpty())
        return QStringLiteral("Нет участников");
    QStringList names;
    for (const Speaker &speaker : speakers)
        names.append(speaker.displayName());
    return QStringLiteral("Участники: ") + names.join(QStringLiteral(", "));
}

AvatarStack::AvatarStack(const QList<Speaker> &speakers, double size, int maxShown, const MeetingSpeakerColors &colors, QWidget *parent)
    : QWidget(parent), m_size(size)
{
    const qsizetype shown = std::min<qsizetype>(std::max(maxShown, 0), speakers.size());
    const qsizetype rest = speakers.size() - shown;
    for (qsizetype i = 0; i < shown; ++i)
        m_discs.append(new SpeakerAvatar(speakers[i], size, colors, this));
    if (rest > 0) {
        const QPalette &colorsOfWindow = palette();
        m_discs.append(new AvatarDisc(size,
                                      {KitColors::secondary(colorsOfWindow, 0.18), std::nullopt, u'+' + QString::number(rest),
                                       discFont(size, 0.36), KitColors::secondary(colorsOfWindow)},
                                      this));
    }
    // Each disc overlaps the previous one by 0.32 of the diameter and is drawn over it.
    const double step = size * (1 - 0.32);
    for (qsizetype i = 0; i < m_discs.size(); ++i) {
        m_discs[i]->move(int(std::lround(double(i) * step)), 0);
        m_discs[i]->raise();
        m_discs[i]->setAccessibleName(QString());
    }
    setAccessibleName(accessibleLabel(speakers));
    setFixedSize(sizeHint());
}

QSize AvatarStack::sizeHint() const
{
    if (m_discs.isEmpty())
        return QSize(0, int(std::ceil(m_size)));
    const double step = m_size * (1 - 0.32);
    return QSize(int(std::ceil(double(m_discs.size() - 1) * step + m_size)), int(std::ceil(m_size)));
}

} // namespace sayloom
