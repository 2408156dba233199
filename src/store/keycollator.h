// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

namespace kestrin {

// Compares list keys the way the user reads them: by the collation of the user's locale, with
// letter case ignored, so "apple" < "Banana" < "cherry" and "Meeting" equals "meeting".
class KeyCollator
{
public:
    explicit KeyCollator(const QLocale &locale = QLocale());
    int compare(const QString &a, const QString &b) const;
    bool equal(const QString &a, const QString &b) const { return compare(a, b) == 0; }
    QLocale locale() const { return m_collator.locale(); }

private:
    QCollator m_collator;
};

} // namespace kestrin
