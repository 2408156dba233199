// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace kestrin {

QString runtimeDirectory()
{
    // There the runtime location is the home folder itself; the user's temporary folder is
    // just as private and keeps the socket out of sight.
    return QDir::tempPath();
}

QString defaultDataDirectory()
{
    return withTrailingSeparator(
        QDir::toNativeSeparators(QFileInfo(executablePath()).absolutePath()));
}

} // namespace kestrin
