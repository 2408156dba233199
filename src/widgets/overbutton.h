// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointer>

namespace kestrin {

// A glyph button that takes no keyboard focus: a 16x16 glyph left of the caption on a
// transparent background, the caption in the fly-over colour while the pointer is over it.
// Alt+accelerator clicks it; a default button also clicks on Enter in its window; a modal
// result other than 0 closes the enclosing dialog with that result after the click handlers.
class TOverButton : public QAbstractButton
{
    Q_OBJECT
public:
    TOverButton(const QString &caption, const QIcon &glyph, QWidget *parent = nullptr);
    ~TOverButton() override;

    QColor flyOverColor() const { return m_flyOverColor; }
    void setFlyOverColor(const QColor &color);

    // Pixels between glyph and caption.
    int spacing() const { return m_spacing; }
    void setSpacing(int spacing);
    // Pixels from the left edge to the glyph; -1 centres glyph and caption together.
    int margin() const { return m_margin; }
    void setMargin(int margin);

    bool isDefault() const { return m_default; }
    void setDefault(bool isDefault);

    int modalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }

    // Shown in the status bar's hint panel while the pointer is over the button.
    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The hint on entering, an empty text on leaving.
    void hintChanged(const QString &hint);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    void onClicked();
    void finishClick();

    QColor m_flyOverColor = Qt::blue;
    int m_spacing = 4;
    int m_margin = -1;
    bool m_default = false;
    int m_modalResult = 0;
    QString m_hint;
    bool m_flyOver = false;
    int m_eventDepth = 0;
    bool m_clickPending = false;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace kestrin
