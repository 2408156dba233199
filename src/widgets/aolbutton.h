// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kestrin {

// A flat button without focus or accelerator: the body in the face colour, a 2-pixel raised
// edge along the top and left and a black one along the bottom and right, the caption centred
// in bold; drawn pressed while the left button is held. A left click fires clicked().
class TAOLButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TAOLButton(const QString &caption, QWidget *parent = nullptr);

    QColor raiseColor() const { return m_raiseColor; }
    void setRaiseColor(const QColor &color);

    // Shown in the status bar's hint panel while the pointer is over the button.
    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }

    QSize sizeHint() const override;

signals:
    // The hint on entering, an empty text on leaving.
    void hintChanged(const QString &hint);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_raiseColor = Qt::white;
    QString m_hint;
};

} // namespace kestrin
