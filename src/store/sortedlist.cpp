// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sortedlist.h"

namespace kestrin {

// Builds the what() text around the rejected position and keeps the number for index().
ListIndexError::ListIndexError(int index)
    : std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString()),
      m_index(index)
{
}

} // namespace kestrin
