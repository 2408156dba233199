// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

namespace kestrin {

// The application's style as it is, but its standard icons are read only when one is drawn or
// looked at. Qt's own icons are image files whose reading, the first time, loads every image
// format plugin there is (a dozen libraries), and a menu bar asks for one as it is made, for an
// extension button that a fixed-size window never shows.
class LazyIconStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    // Wraps style (owned from now on); the application's default style when null.
    explicit LazyIconStyle(QStyle *style = nullptr);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace kestrin
