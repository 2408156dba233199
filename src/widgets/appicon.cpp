// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/appicon.h"

// The resources live in a static library, so nothing pulls them in unless someone asks by name.
static void initKestrinResources()
{
    Q_INIT_RESOURCE(kestrin);
}

namespace kestrin {

void ensureResources()
{
    static const bool done = (initKestrinResources(), true);
    Q_UNUSED(done);
}

QIcon appIcon()
{
    ensureResources();
    QIcon icon;
    // The drawn sizes first: small tray sizes stay crisp where the SVG would blur.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kestrin-%1.png").arg(size), QSize(size, size));
    icon.addFile(QStringLiteral(":/icons/kestrin.svg"));
    return icon;
}

QIcon glyph(const QString &themeName, const QString &fallback)
{
    ensureResources();
    const QIcon themed = QIcon::fromTheme(themeName);
    if (!themed.isNull() && !themed.availableSizes().isEmpty())
        return themed;
    return QIcon(fallback);
}

} // namespace kestrin
