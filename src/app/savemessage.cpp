// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/savemessage.h"

#include "store/reminderstore.h"

#include <QDir>
#include <QStringList>

namespace kestrin {

QString readableReason(const QString &reason)
{
    // Splits only at a colon followed by a space, so a path like "C:/data" stays in one piece. The
    // first part loses its capital too, since the callers put the reason after a colon of their
    // own: "Cannot open: Permission denied." ends as "cannot open: permission denied".
    QStringList parts = reason.trimmed().split(QStringLiteral(": "));
    for (QString &part : parts) {
        // "Permission denied" reads "permission denied"; "NFS", a path or a name stay as they are.
        if (part.size() >= 2 && part[0].isUpper() && part[1].isLower())
            part[0] = part[0].toLower();
    }
    QString readable = parts.join(QStringLiteral(": "));
    // A loop, so "failed..." loses all three dots; the callers' texts bring their own punctuation.
    while (readable.endsWith(QLatin1Char('.')))
        readable.chop(1);
    return readable;
}

QString SaveFailureMessage(const QString &path, const QString &reason, bool fileExists,
                           SaveMoment moment)
{
    const QString what = QStringLiteral("Kestrin could not save your reminders to %1: %2.")
                             .arg(path, readableReason(reason));
    // Tested before the moment of the save: with no old file, neither text below, which says the
    // file still holds the earlier list, would be true.
    if (!fileExists)
        return what + QStringLiteral(" No file was written: the list is kept in memory until the "
                                     "program ends.");
    if (moment == SaveMoment::StartUp)
        return what + QStringLiteral(" Nothing was written: the file still holds the list as it "
                                     "was before.");
    return what + QStringLiteral(" The change is not kept: nothing was written, and the file "
                                 "still holds the list as it was before.");
}

namespace {

// The descriptions, quoted, at most a few of them.
QString namesOf(const QStringList &names)
{
    // With 10 names the text lists 8 and ends in " and 2 more"; with exactly 8 there is no such
    // ending.
    constexpr int Shown = 8;
    QStringList quoted;
    for (qsizetype i = 0; i < names.size() && i < Shown; ++i)
        quoted << QLatin1Char('"') + names.at(i) + QLatin1Char('"');
    QString text = quoted.join(QStringLiteral(", "));
    if (names.size() > Shown)
        text += QStringLiteral(" and %1 more").arg(names.size() - Shown);
    return text;
}

} // namespace

QString mergeMessage(const QString &file, const MergeOutcome &outcome)
{
    if (outcome.conflicts.empty())
        return QString();
    QStringList keptAside, removedThere;
    // A conflict that carries the other program's version goes to keptAside; one without it means
    // that program removed the reminder.
    for (const MergeConflict &c : outcome.conflicts)
        (c.other ? keptAside : removedThere) << c.description;
    if (!outcome.error.isEmpty())
        return QStringLiteral("Another program changed the reminder file %1, and so did Kestrin: "
                              "%2. Kestrin could not keep the other program's version aside (%3), "
                              "so it does not save over the file until it can.")
            .arg(file, namesOf(keptAside), readableReason(outcome.error));
    QString text = QStringLiteral("Another program changed the reminder file %1 while Kestrin had "
                                  "changes of its own. Kestrin keeps its own changes.")
                       .arg(file);
    // Each sentence fills its own markers before it is appended, so a percent sign in a
    // description already in the text is never taken for a marker.
    if (!keptAside.isEmpty())
        text += QStringLiteral(" The other program's version of %1 is kept in %2.")
                    .arg(namesOf(keptAside), QDir::toNativeSeparators(outcome.keptAs));
    if (!removedThere.isEmpty())
        text += QStringLiteral(" The other program had removed %1, which Kestrin changed; it "
                               "stays in the list.")
                    .arg(namesOf(removedThere));
    return text;
}

QString changeNotSavedMessage(const QString &path, const QString &reason)
{
    // The path is shown with the system's separators here, while SaveFailureMessage shows it as
    // given.
    return QStringLiteral("Kestrin could not save your reminders to %1: %2. The change is not "
                          "kept.")
        .arg(QDir::toNativeSeparators(path), readableReason(reason));
}

} // namespace kestrin
