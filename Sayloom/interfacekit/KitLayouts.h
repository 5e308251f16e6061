#pragma once

#include "interfacekit/KitArrangements.h"

#include <QLayout>
#include <QList>

namespace sayloom {

// Base of the kit's layouts: keeps the items and their order.
class KitLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~KitLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    QSize minimumSize() const override;

protected:
    // The items that take part (hidden widgets do not).
    QList<QLayoutItem *> visibleItems() const;
    QRect contentRect(const QRect &rect) const;
    int horizontalMargins() const;
    int verticalMargins() const;

private:
    QList<QLayoutItem *> m_items;
};

// Children left to right at their preferred sizes, wrapping to new lines.
class FlowLayout : public KitLayout {
public:
    explicit FlowLayout(double spacing, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> idealSizes() const;
    FlowArrangement m_arrangement;
};

// Equal columns, as many as the width allows.
class AdaptiveColumnsLayout : public KitLayout {
public:
    AdaptiveColumnsLayout(double minimum, double spacing, double rowSpacing, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    const AdaptiveColumnsArrangement &arrangement() const { return m_arrangement; }

private:
    AdaptiveColumnsArrangement::MeasureHeight measure(const QList<QLayoutItem *> &items) const;
    AdaptiveColumnsArrangement m_arrangement;
};

// One child, offered at most `maxWidth` and never more than its preferred width.
class CappedWidthLayout : public KitLayout {
public:
    explicit CappedWidthLayout(double maxWidth, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    CappedWidthArrangement::MeasureSize measure() const;
    CappedWidthArrangement m_arrangement;
};

} // namespace sayloom
