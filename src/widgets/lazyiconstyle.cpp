// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/lazyiconstyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <memory>
#include <optional>

namespace kestrin {

namespace {

// Stands in for a standard icon until something asks for it: then the style makes the icon, and
// everything is answered by it.
class LazyStandardIcon final : public QIconEngine
{
public:
    struct Source
    {
        QPointer<const QStyle> style;
        QStyle::StandardPixmap which;
        QPointer<const QWidget> widget; // the one it was asked for, while it lives
        std::optional<QIcon> icon;

        const QIcon &get()
        {
            if (!icon)
                icon = style ? style->standardIcon(which, nullptr, widget) : QIcon();
            return *icon;
        }
    };

    explicit LazyStandardIcon(std::shared_ptr<Source> source) : m_source(std::move(source)) {}

    QIconEngine *clone() const override { return new LazyStandardIcon(m_source); }
    QString key() const override { return QStringLiteral("kestrin-lazy-standard"); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_source->get().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source->get().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return m_source->get().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source->get().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_source->get().availableSizes(mode, state);
    }
    QString iconName() override { return m_source->get().name(); }
    bool isNull() override { return m_source->get().isNull(); }

private:
    std::shared_ptr<Source> m_source;
};

} // namespace

LazyIconStyle::LazyIconStyle(QStyle *style) : QProxyStyle(style) {}

QIcon LazyIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                  const QWidget *widget) const
{
    // An option lives only for the call: an icon asked for with one is made at once.
    if (option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    auto source = std::make_shared<LazyStandardIcon::Source>();
    source->style = baseStyle();
    source->which = standardIcon;
    source->widget = widget;
    return QIcon(new LazyStandardIcon(std::move(source)));
}

} // namespace kestrin
