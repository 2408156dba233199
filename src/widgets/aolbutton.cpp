// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/aolbutton.h"

#include "widgets/designfont.h"

#include <QEvent>
#include <QPainter>

namespace kestrin {

namespace {
// Paints a small bevelled button by hand and reports its hint as the pointer comes and goes. Edge,
// the thickness of the bevel, enters both the size hint and the painting, so the two change
// together.
constexpr int Edge = 2;
}

TAOLButton::TAOLButton(const QString &caption, QWidget *parent) : QAbstractButton(parent)
{
    setText(caption);
    setShortcut(QKeySequence()); // setText makes the accelerator a shortcut; this button has none
    setFocusPolicy(Qt::NoFocus);
    setFont(designPointFont(QStringLiteral("Arial"), 8, true));
}

void TAOLButton::setRaiseColor(const QColor &color)
{
    m_raiseColor = color;
    // Setting the colour alone draws nothing; this asks for a repaint.
    update();
}

QSize TAOLButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Adds 20 pixels to the caption's width and 10 to its height: a caption 40 wide and 13 high
    // asks for 60 by 23.
    return QSize(fm.horizontalAdvance(text()) + 4 * Edge + 12, fm.height() + 4 * Edge + 2);
}

void TAOLButton::enterEvent(QEnterEvent *e)
{
    emit hintChanged(m_hint);
    QAbstractButton::enterEvent(e);
}

void TAOLButton::leaveEvent(QEvent *e)
{
    emit hintChanged(QString());
    QAbstractButton::leaveEvent(e);
}

void TAOLButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));

    const bool pressed = isDown();
    // Swapping the two edge colours makes the button look sunken.
    const QColor topLeft = pressed ? QColor(Qt::black) : m_raiseColor;
    const QColor bottomRight = pressed ? m_raiseColor : QColor(Qt::black);
    p.fillRect(QRect(0, 0, r.width(), Edge), topLeft);
    p.fillRect(QRect(0, 0, Edge, r.height()), topLeft);
    p.fillRect(QRect(0, r.height() - Edge, r.width(), Edge), bottomRight);
    p.fillRect(QRect(r.width() - Edge, 0, Edge, r.height()), bottomRight);

    // The caption moves one pixel right and down with the press.
    const int shift = pressed ? 1 : 0;
    p.setPen(isEnabled() ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::Text));
    p.setFont(font());
    p.drawText(r.translated(shift, shift), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace kestrin
