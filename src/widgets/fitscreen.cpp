// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/fitscreen.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace kestrin {

namespace {

// What a window manager puts round a window before any window of ours has shown it.
const QMargins UsualFrame(4, 24, 4, 4);

bool hasFrame(const QWidget *w)
{
    return !(w->windowFlags() & Qt::FramelessWindowHint) &&
           (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog ||
            w->windowType() == Qt::Tool);
}

// The frame is known once the window system has put the window on the screen; some platforms
// know it as soon as the window exists.
std::optional<QMargins> knownFrame(const QWidget *w)
{
    const QWindow *handle = w->windowHandle();
    if (!handle)
        return std::nullopt;
    const QMargins frame = handle->frameMargins();
    if (!frame.isNull() || (w->isVisible() && handle->isExposed()))
        return frame;
    return std::nullopt;
}

// The window's frame, or, until the window manager has framed it, the frame of another of our
// windows that it has.
QMargins frameMargins(const QWidget *window)
{
    if (!hasFrame(window))
        return {};
    if (const auto frame = knownFrame(window))
        return *frame;
    // A window of the same kind is framed alike; a tool window's frame is smaller than others'.
    const auto alike = [window](const QWidget *other, bool sameKind) {
        return sameKind ? other->windowType() == window->windowType()
                        : (other->windowType() == Qt::Tool) == (window->windowType() == Qt::Tool);
    };
    const auto windows = QApplication::topLevelWidgets();
    for (const bool sameKind : {true, false}) {
        for (const QWidget *other : windows) {
            if (other != window && other->isVisible() && hasFrame(other) && alike(other, sameKind))
                if (const auto frame = knownFrame(other))
                    return *frame;
        }
    }
    return UsualFrame;
}

void placeFrame(QWidget *window, const QScreen *screen, bool centre)
{
    if (!screen)
        return;
    // Some platforms know the frame as soon as the window exists.
    if (!window->windowHandle())
        window->winId();
    const QRect area = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    QRect frame(window->geometry().topLeft() - QPoint(margins.left(), margins.top()),
                window->size().grownBy(margins));
    if (centre)
        frame.moveCenter(area.center());
    // Where the frame is larger than the area, its top left (the title bar) stays on the screen.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    // move() places the frame where the window system knows it and the window itself where it
    // does not yet: place the window inside the frame expected.
    const QPoint client = frame.topLeft() + QPoint(margins.left(), margins.top());
    if (client != window->geometry().topLeft())
        window->move(client - (window->geometry().topLeft() - window->pos()));
}

bool fitsIn(const QSize &size, const QSize &room)
{
    return size.width() <= room.width() && size.height() <= room.height();
}

class ScreenFit final : public QObject
{
public:
    explicit ScreenFit(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("screenFit"));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
                fit(true);
                break;
            // A move is also where the window manager's frame becomes known.
            case QEvent::Move:
            case QEvent::ScreenChangeInternal:
            case QEvent::WindowActivate:
                if (m_window->isVisible())
                    fit(false);
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit(bool showing);
    void fitFixed(const QSize &room);
    void wrap();
    void watch(QScreen *screen);

    QWidget *m_window;
    QPointer<QScreen> m_watched;
    QMetaObject::Connection m_screenChange;
    QScrollArea *m_area = nullptr;
    QSize m_designed; // the whole window as laid out
    QSize m_contents; // the part of it that scrolls
    bool m_busy = false;
};

void ScreenFit::fit(bool showing)
{
    QScreen *screen = m_window->screen();
    if (m_busy || !screen)
        return;
    m_busy = true;
    watch(screen);
    const QSize room = screen->availableGeometry().size().shrunkBy(frameMargins(m_window));
    const QSize before = m_window->size();
    if (m_window->minimumSize() != m_window->maximumSize()) {
        // Its own layout takes care of a smaller size.
        if (!fitsIn(before, room))
            m_window->resize(before.boundedTo(room));
    } else {
        fitFixed(room);
    }
    if (m_window->size() != before)
        placeFrame(m_window, screen, showing);
    m_busy = false;
}

void ScreenFit::fitFixed(const QSize &room)
{
    if (!m_area) {
        if (fitsIn(m_window->size(), room))
            return;
        wrap();
    }
    const QSize chrome = m_designed - m_contents; // a main window's menu and status bar
    const QSize space = room - chrome;
    const int barWidth = m_area->verticalScrollBar()->sizeHint().width();
    const int barHeight = m_area->horizontalScrollBar()->sizeHint().height();
    // A scroll bar one way takes room the other way, and may need the other bar then.
    bool across = m_contents.width() > space.width();
    bool down = m_contents.height() > space.height();
    across = across || (down && m_contents.width() + barWidth > space.width());
    down = down || (across && m_contents.height() + barHeight > space.height());
    const QSize shown(m_contents.width() + (down ? barWidth : 0),
                      m_contents.height() + (across ? barHeight : 0));
    const QSize size = shown.boundedTo(space) + chrome;
    if (size != m_window->size())
        m_window->setFixedSize(size);
}

// The controls move, as they are, onto a page of the designed size inside a scroll area; the
// window, its controls' names, places and focus order stay.
void ScreenFit::wrap()
{
    auto *main = qobject_cast<QMainWindow *>(m_window);
    if (QLayout *layout = m_window->layout())
        layout->activate();
    QWidget *holder = main && main->centralWidget() ? main->centralWidget() : m_window;
    m_designed = m_window->size();
    m_contents = holder->size();

    QList<QWidget *> controls;
    for (QObject *child : holder->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
            controls << w;
    QWidget *focus = m_window->focusWidget();

    m_area = new QScrollArea(holder);
    m_area->setObjectName(QStringLiteral("screenFitArea"));
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setFocusPolicy(Qt::NoFocus);
    auto *page = new QWidget(m_area->viewport());
    page->setObjectName(QStringLiteral("screenFitPage"));
    page->resize(m_contents);
    m_area->setWidget(page);
    for (QWidget *w : controls) {
        const bool shown = !w->isHidden();
        const QRect place = w->geometry();
        w->setParent(page);
        w->setGeometry(place);
        w->setVisible(shown);
    }
    auto *fill = new QVBoxLayout(holder);
    fill->setSizeConstraint(QLayout::SetNoConstraint);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_area);
    m_area->show();
    if (focus && focus->window() == m_window)
        focus->setFocus(Qt::OtherFocusReason);
}

void ScreenFit::watch(QScreen *screen)
{
    if (m_watched == screen)
        return;
    disconnect(m_screenChange);
    m_watched = screen;
    m_screenChange = connect(screen, &QScreen::availableGeometryChanged, this, [this] {
        if (m_window->isVisible())
            fit(false);
    });
}

} // namespace

void fitToScreen(QWidget *window)
{
    if (window &&
        !window->findChild<QObject *>(QStringLiteral("screenFit"), Qt::FindDirectChildrenOnly))
        new ScreenFit(window);
}

void centreOnScreen(QWidget *window, const QScreen *screen)
{
    placeFrame(window, screen, true);
}

QScreen *pointerScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

void centreOnPointerScreen(QWidget *window)
{
    centreOnScreen(window, pointerScreen());
}

} // namespace kestrin
