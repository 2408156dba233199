// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/savemessage.h"

#include <QStringList>

namespace kestrin {

QString readableReason(const QString &reason)
{
    QStringList parts = reason.trimmed().split(QStringLiteral(": "));
    for (QString &part : parts) {
        // "Permission denied" reads "permission denied"; "NFS", a path or a name stay as they are.
        if (part.size() >= 2 && part[0].isUpper() && part[1].isLower())
            part[0] = part[0].toLower();
    }
    QString readable = parts.join(QStringLiteral(": "));
    while (readable.endsWith(QLatin1Char('.')))
        readable.chop(1);
    return readable;
}

QString SaveFailureMessage(const QString &path, const QString &reason, bool fileExists,
                           SaveMoment moment)
{
    const QString what = QStringLiteral("Kestrin could not save your reminders to %1: %2.")
                             .arg(path, readableReason(reason));
    if (!fileExists)
        return what + QStringLiteral(" No file was written: the list is kept in memory until the "
                                     "program ends.");
    if (moment == SaveMoment::StartUp)
        return what + QStringLiteral(" Nothing was written: the file still holds the list as it "
                                     "was before.");
    return what + QStringLiteral(" The change is not kept: nothing was written, and the file "
                                 "still holds the list as it was before.");
}

} // namespace kestrin
