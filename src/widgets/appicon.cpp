// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/appicon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <array>
#include <map>
#include <memory>

// The resources live in a static library, so nothing pulls them in unless someone asks by name.
static void initKestrinResources()
{
    Q_INIT_RESOURCE(kestrin);
}

namespace kestrin {

namespace {

// The drawn sizes of the program's icon: small tray sizes stay crisp where the SVG would blur.
constexpr std::array<int, 8> DrawnSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The program's icon, one for the whole program: each drawn size is read when it is first asked
// for, not all of them (and the SVG) whenever an icon is made. The PNGs are read by Qt's own PNG
// reader, named as such: a reader left to find the format itself first loads every image format
// plugin there is to ask it. Only a size beyond the largest drawn one comes from the SVG.
class AppIconEngine final : public QIconEngine
{
public:
    AppIconEngine() : m_cache(std::make_shared<std::map<int, QPixmap>>()) {}

    QIconEngine *clone() const override { return new AppIconEngine(*this); }
    QString key() const override { return QStringLiteral("kestrin"); }
    bool isNull() override { return false; }

    // The sizes a window manager or a tray is handed, every one of them as the window is made:
    // up to 128, which is as large as they show a program's own icon. The 256 is drawn when
    // someone asks for it.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : DrawnSizes)
            if (size <= 128)
                sizes << QSize(size, size);
        return sizes;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = qRound(std::min(size.width(), size.height()) * scale);
        if (side <= 0)
            return {};
        QPixmap pixmap = drawn(side);
        if (pixmap.width() != side)
            pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(scale);
        if (mode != QIcon::Normal && qApp) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap generated =
                QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            if (!generated.isNull())
                return generated;
        }
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = scaledPixmap(rect.size(), mode, state, scale);
        painter->drawPixmap(rect, pm);
    }

private:
    // The drawn size that serves side best (the smallest not smaller, else the largest), or the
    // SVG beyond it, read once.
    QPixmap drawn(int side)
    {
        int chosen = DrawnSizes.back();
        for (int size : DrawnSizes) {
            if (size >= side) {
                chosen = size;
                break;
            }
        }
        const int key = side > DrawnSizes.back() ? side : chosen;
        auto it = m_cache->find(key);
        if (it != m_cache->end())
            return it->second;
        QPixmap pixmap;
        if (side > DrawnSizes.back()) {
            pixmap = QIcon(QStringLiteral(":/icons/kestrin.svg")).pixmap(side, side);
        } else {
            QImageReader reader(QStringLiteral(":/icons/kestrin-%1.png").arg(chosen), "png");
            reader.setAutoDetectImageFormat(false);
            pixmap = QPixmap::fromImage(reader.read());
        }
        return m_cache->emplace(key, pixmap).first->second;
    }

    std::shared_ptr<std::map<int, QPixmap>> m_cache;
};

} // namespace

void ensureResources()
{
    static const bool done = (initKestrinResources(), true);
    Q_UNUSED(done);
}

QIcon appIcon()
{
    ensureResources();
    // Made once and shared by the application, the windows and the tray; it lives as long as the
    // process, past the application object that its pixmaps would otherwise outlive.
    static const QIcon *const icon = new QIcon(new AppIconEngine);
    return *icon;
}

namespace {

// The desktop's icon theme, when it has one that draws the actions: hicolor, the theme of last
// resort, holds programs' icons only, and a look through it at start costs milliseconds to find
// nothing.
QIcon themed(const QString &themeName)
{
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        return {};
    const QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return {};
    return icon;
}

} // namespace

QIcon glyph(const QString &themeName, const QString &fallback)
{
    ensureResources();
    const QIcon icon = themed(themeName);
    return icon.isNull() ? QIcon(fallback) : icon;
}

QIcon glyph(const QString &themeName, const QIcon &fallback)
{
    const QIcon icon = themed(themeName);
    return icon.isNull() ? fallback : icon;
}

} // namespace kestrin
