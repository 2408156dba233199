// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/keycollator.h"

namespace kestrin {

KeyCollator::KeyCollator(const QLocale &locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

int KeyCollator::compare(const QString &a, const QString &b) const
{
    const int c = m_collator.compare(a, b);
    if (c != 0)
        return c;
    // The collator may call texts equal that differ in more than case (ignorable characters);
    // only a difference of case makes two keys one.
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace kestrin
