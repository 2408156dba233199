// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/overbutton.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTextEdit>

namespace kestrin {

namespace {

// Draws a flat button of icon and caption that can answer Enter for its window and end the dialog
// around it with a result. A click comes from an event sent to the button, from Enter caught by
// the filter on the window, or from a direct click() in code. The first two raise m_eventDepth, so
// onClicked() just notes the click and finishClick() runs once the depth is back at zero, after
// the owner's handlers; the third queues finishClick(). Screen readers are answered from the
// button's live state.
constexpr int GlyphSize = 16;

// Controls that take Enter for themselves, so a default button must leave it to them.
bool usesEnter(const QWidget *w)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(w))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(w))
        return !edit->isReadOnly();
    // No focus widget ends here too, since a cast of null gives null, and so does a read-only
    // editor's neighbour such as a line edit: Enter is then free for the default button.
    return false;
}

// Read as Qt reads a push button, but with the accelerator the button really has: the main
// window takes a letter from a button whose caption shares it with a menu title.
class OverButtonAccessible final : public QAccessibleWidget
{
public:
    explicit OverButtonAccessible(TOverButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // Drops an ampersand unless another follows it, so "Save && E&xit" is read as "Save &
            // Exit". A name set explicitly goes through the base class instead.
            if (widget()->accessibleName().isEmpty())
                return button()->text().remove(QRegularExpression(QStringLiteral("&(?!&)")));
            break;
        case QAccessible::Accelerator:
            return button()->shortcut().toString(QKeySequence::NativeText);
        default:
            break;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.defaultButton = button()->isDefault();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action != pressAction())
            QAccessibleWidget::doAction(action);
        else if (widget()->isEnabled())
            button()->animateClick(); // a modal window it opens must not block the caller
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    TOverButton *button() const { return static_cast<TOverButton *>(widget()); }
};

QAccessibleInterface *overButtonAccessible(const QString &className, QObject *object)
{
    // Null for other classes lets Qt go on to its other factories; the match is also what makes
    // the static casts to TOverButton valid.
    if (className == QLatin1String(TOverButton::staticMetaObject.className()))
        return new OverButtonAccessible(static_cast<TOverButton *>(object));
    return nullptr;
}

} // namespace

TOverButton::TOverButton(const QString &caption, const QIcon &glyph, QWidget *parent)
    : QAbstractButton(parent)
{
    // The static's initialiser runs once, so the first button made installs the factory and later
    // ones don't add it again.
    static const bool accessible = (QAccessible::installFactory(overButtonAccessible), true);
    Q_UNUSED(accessible);
    setText(caption); // also makes Alt+accelerator the shortcut
    setIcon(glyph);
    setIconSize(QSize(GlyphSize, GlyphSize));
    // Clicking leaves the focus where it was; Enter therefore comes by way of the window's filter,
    // not to the button itself.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(this, &QAbstractButton::clicked, this, &TOverButton::onClicked);
}

TOverButton::~TOverButton()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

void TOverButton::setFlyOverColor(const QColor &color)
{
    m_flyOverColor = color;
    update();
}

void TOverButton::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
    update();
}

void TOverButton::setMargin(int margin)
{
    m_margin = margin;
    update();
}

void TOverButton::setDefault(bool isDefault)
{
    m_default = isDefault;
    watchWindow();
}

void TOverButton::watchWindow()
{
    // A button without a parent is its own window(), so a default set that early watches the
    // button itself until ParentChange or Show brings it here again.
    QWidget *target = m_default ? window() : nullptr;
    if (target == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = target;
    if (m_watchedWindow)
        m_watchedWindow->installEventFilter(this);
}

// The connection made in the constructor is the first, so it runs before the owner's
// handlers; the modal result is applied once the event that clicked has been handled.
void TOverButton::onClicked()
{
    if (m_eventDepth > 0) {
        m_clickPending = true;
        return;
    }
    // A click from code (click()) rather than from an event: finish after its handlers.
    QMetaObject::invokeMethod(this, &TOverButton::finishClick, Qt::QueuedConnection);
}

void TOverButton::finishClick()
{
    // Zero means the button carries no result: its handlers have run and no dialog is closed.
    if (m_modalResult == 0)
        return;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(w)) {
            dialog->done(m_modalResult);
            return;
        }
        // The search stops at the button's own window, so a dialog that merely owns that window
        // isn't closed.
        if (w->isWindow())
            return;
    }
}

bool TOverButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        // ParentChange reports a move of the button itself; when a panel holding it moves to
        // another window, Show is what catches the change.
        watchWindow();
        break;
    default:
        break;
    }

    // A click handler may delete the button, after which no member may be touched, not even the
    // depth.
    QPointer<TOverButton> self(this);
    ++m_eventDepth;
    const bool handled = QAbstractButton::event(e);
    if (!self)
        return handled;
    --m_eventDepth;
    // Events nest when a handler opens a message box: the release holds depth 1, a repaint
    // meanwhile goes to 2 and back to 1, and the result waits until the release itself returns to
    // 0.
    if (m_eventDepth == 0 && m_clickPending) {
        // Cleared first, because closing the dialog can send this button more events, which would
        // otherwise finish the same click again.
        m_clickPending = false;
        finishClick();
    }
    return handled;
}

bool TOverButton::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_watchedWindow && m_default && e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        // Enter on the keypad carries KeypadModifier; masking it makes that key count as plain,
        // while Ctrl+Enter still doesn't match.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier && isVisible() && isEnabled() &&
            !usesEnter(QApplication::focusWidget())) {
            // Through event() so the modal result applies as for a mouse click.
            QPointer<TOverButton> self(this);
            // click() called from a filter isn't inside event(), so the depth is raised by hand;
            // otherwise onClicked() would queue the result.
            ++m_eventDepth;
            click();
            if (!self)
                return true;
            --m_eventDepth;
            if (m_eventDepth == 0 && m_clickPending) {
                m_clickPending = false;
                finishClick();
            }
            // Consumes the key, so the window doesn't act on the same Enter as well.
            return true;
        }
    }
    return QAbstractButton::eventFilter(watched, e);
}

void TOverButton::enterEvent(QEnterEvent *e)
{
    m_flyOver = true;
    update();
    emit hintChanged(m_hint);
    QAbstractButton::enterEvent(e);
}

void TOverButton::leaveEvent(QEvent *e)
{
    m_flyOver = false;
    update();
    emit hintChanged(QString());
    QAbstractButton::leaveEvent(e);
}

QSize TOverButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int textWidth =
        text().isEmpty()
            ? 0
            : fm.horizontalAdvance(QString(text()).remove(QLatin1Char('&'))) + m_spacing;
    // A negative margin means centred, so the hint needs its own minimum: with -1 and no caption
    // the width is 4 * 2 + 16 = 24.
    const int side = qMax(m_margin, 4);
    return QSize(side * 2 + GlyphSize + textWidth, qMax(GlyphSize, fm.height()) + 8);
}

QSize TOverButton::minimumSizeHint() const
{
    return QSize(GlyphSize + 4, GlyphSize + 4);
}

void TOverButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    const QFontMetrics fm(font());
    const QString caption = text();
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    const int textWidth =
        caption.isEmpty() ? 0 : style()->itemTextRect(fm, r, flags, true, caption).width();
    const int contentWidth = GlyphSize + (caption.isEmpty() ? 0 : m_spacing + textWidth);
    // With width 100, spacing 4 and text 40 wide, the content takes 60 and starts at 20.
    const int left = m_margin < 0 ? (r.width() - contentWidth) / 2 : m_margin;
    const int shift = isDown() ? 1 : 0;

    const QRect glyphRect(left + shift, (r.height() - GlyphSize) / 2 + shift, GlyphSize, GlyphSize);
    icon().paint(&p, glyphRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);

    if (caption.isEmpty())
        return;
    // The colour is changed in a copy, so the widget's own palette keeps its text colour for when
    // the pointer leaves.
    QPalette pal = palette();
    if (isEnabled() && m_flyOver)
        pal.setColor(QPalette::ButtonText, m_flyOverColor);
    // QRect::right() is the last pixel inside, hence the + 1: a glyph at 20 ends at 35 and, with
    // spacing 4, the text starts at 40. The pressed shift across is already in glyphRect; the one
    // down is added here.
    const QRect textRect(glyphRect.right() + 1 + m_spacing, shift, textWidth + 1, r.height());
    style()->drawItemText(&p, textRect, flags, pal, isEnabled(), caption, QPalette::ButtonText);
}

} // namespace kestrin
