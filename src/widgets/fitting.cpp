// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/fitting.h"

#include <QDate>
#include <QDateEdit>
#include <QFontMetrics>
#include <QWidget>

namespace kestrin {

namespace {

// The widest text a date picker shows in a year of dates, so no weekday or month is cut.
int widestDateText(const QDateEdit *picker)
{
    const QFontMetrics fm(picker->font());
    const QString format = picker->displayFormat();
    int widest = 0;
    for (QDate d(2001, 1, 1); d.year() == 2001; d = d.addDays(1))
        widest = qMax(widest, fm.horizontalAdvance(picker->locale().toString(d, format)));
    return widest;
}

} // namespace

void growToText(QWidget *w)
{
    int needed = w->sizeHint().width();
    if (const auto *picker = qobject_cast<const QDateEdit *>(w)) {
        // The size hint measures the earliest and latest dates only; add the frame and arrow.
        const QFontMetrics fm(picker->font());
        const QString format = picker->displayFormat();
        const int hintText =
            qMax(fm.horizontalAdvance(picker->locale().toString(picker->minimumDate(), format)),
                 fm.horizontalAdvance(picker->locale().toString(picker->maximumDate(), format)));
        needed = qMax(needed, needed - hintText + widestDateText(picker));
    }
    if (needed > w->width())
        w->resize(needed, w->height());
}

// A holder grows to keep margin pixels right of its widest child; returns how much it grew.
int growToHold(QWidget *holder, int margin)
{
    int right = 0;
    for (QObject *child : holder->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
            right = qMax(right, w->geometry().right());
    const int needed = right + 1 + margin;
    if (needed <= holder->width())
        return 0;
    const int grown = needed - holder->width();
    if (holder->isWindow())
        holder->setFixedWidth(needed);
    else
        holder->resize(needed, holder->height());
    return grown;
}

} // namespace kestrin
