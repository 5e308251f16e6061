#pragma once

#include "interfacekit/MeetingSpeakerColors.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace sayloom {

class Speaker;

// A disc of one diameter filled with a colour, with an optional ring inside its edge, a text in
// the middle and an outline of the control background that separates overlapping discs.
class AvatarDisc : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        std::optional<QColor> ring;
        QString text;
        QFont font;
        QColor textColor;
    };
    AvatarDisc(double size, Look look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    double diameter() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    Look m_look;
};

// The round avatar of one voice in its meeting colour with its initials; "?" without a voice.
class SpeakerAvatar : public AvatarDisc {
    Q_OBJECT
public:
    SpeakerAvatar(const std::optional<Speaker> &speaker, double size, const MeetingSpeakerColors &colors = {},
                  QWidget *parent = nullptr);

    static Look look(const std::optional<Speaker> &speaker, double size, const MeetingSpeakerColors &colors, const QPalette &palette);
};

// Overlapping avatars of a meeting's voices, at most `maxShown`, then a disc counting the rest;
// one accessible element naming every voice.
class AvatarStack : public QWidget {
    Q_OBJECT
public:
    // A negative `maxShown` draws no avatar (only the counting disc).
    AvatarStack(const QList<Speaker> &speakers, double size, int maxShown, const MeetingSpeakerColors &colors = {},
                QWidget *parent = nullptr);

    QList<AvatarDisc *> discs() const { return m_discs; }
    QSize sizeHint() const override;

    static QString accessibleLabel(const QList<Speaker> &speakers);

private:
    double m_size;
    QList<AvatarDisc *> m_discs;
};

} // namespace sayloom
