// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/messageboxprompter.h"

#include "widgets/fitscreen.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <memory>

namespace kestrin {

namespace {

// What a message box needs beside its text: the icon, the margins around both and the frame.
constexpr int BoxChrome = 120;
// Where a line may break inside a word, unseen and unheard.
constexpr char16_t BreakHere = 0x200B;

// Over a hidden main window (in the tray) the toolkit would put the box at the top left of the
// screen: it goes to the middle of the screen that has the pointer instead.
class Box final : public QMessageBox
{
public:
    Box(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent)
        : QMessageBox(icon, title, text, QMessageBox::NoButton, parent)
    {
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // sizes the box
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (owner && owner->isVisible())
            return;
        centreOnPointerScreen(this);
    }
};

QMessageBox *makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &text)
{
    // Texts may join their lines with "\r\n"; a carriage return would show as a stray mark.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto *box = new Box(icon, title, QString(), parent);
    const QString fitted = MessageBoxPrompter::fitToScreen(shown, box->font(), pointerScreen());
    box->setText(fitted);
    box->setTextFormat(Qt::PlainText);
    // A screen reader reads the text as it is seen: without the places a word may break at.
    if (fitted.contains(QChar(BreakHere)))
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            label->setAccessibleName(QString(fitted).remove(QChar(BreakHere)));
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

// Tells a close through the title bar's box (or a request to end the program) from a button:
// QMessageBox itself counts such a close as a click on its escape button.
class CloseWatch final : public QObject
{
public:
    explicit CloseWatch(QMessageBox *box) : QObject(box), m_box(box)
    {
        box->installEventFilter(this);
    }
    bool closedWithoutButton() const { return m_closed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::Close && !m_box->clickedButton())
            m_closed = true;
        return false;
    }

private:
    QMessageBox *m_box;
    bool m_closed = false;
};

// Yes and No, Yes the default and Esc answering No; the close box gives Closed.
Prompter::Answer askYesNo(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                          const QString &text, const InputGuard::Clock *quietClock = nullptr)
{
    std::unique_ptr<QMessageBox> box(makeBox(parent, icon, title, text));
    if (quietClock) {
        prepareQuietWindow(box.get());
        new InputGuard(box.get(), *quietClock);
    }
    QPushButton *yes = box->addButton(QMessageBox::Yes);
    QPushButton *no = box->addButton(QMessageBox::No);
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    const CloseWatch *watch = new CloseWatch(box.get());
    box->exec();
    if (watch->closedWithoutButton())
        return Prompter::Answer::Closed;
    if (box->clickedButton() == yes)
        return Prompter::Answer::Yes;
    if (box->clickedButton() == no)
        return Prompter::Answer::No;
    return Prompter::Answer::Closed;
}

void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    std::unique_ptr<QMessageBox> box(makeBox(parent, icon, title, text));
    QPushButton *ok = box->addButton(QMessageBox::Ok);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->exec();
}

} // namespace

QString MessageBoxPrompter::fitToScreen(const QString &text, const QFont &font,
                                        const QScreen *screen)
{
    const QSize room = screen ? screen->availableGeometry().size() : QSize(800, 600);
    const QFontMetrics metrics(font);
    // The box wraps lines at about half the screen (at most 420 pixels) and leaves the rest of
    // the screen to its icon, margins and buttons.
    const int wrapWidth = std::max(100, std::min(room.width() / 2, 420));
    const int lineWidth = std::max(100, room.width() - BoxChrome);
    const int rowBudget = std::max(3, (room.height() - 160) / std::max(1, metrics.lineSpacing()));
    const QString gap = QStringLiteral("\u2026");

    // Nothing is narrower than a pixel: more characters than twice the width cannot fit, and
    // measuring a megabyte would take a while.
    const auto elide = [&](const QString &s, int width) {
        if (s.size() <= 2 * qsizetype(width) + 1 && metrics.horizontalAdvance(s) <= width)
            return s;
        const QString cut =
            s.size() > 2 * qsizetype(width) + 1 ? s.left(width) + gap + s.right(width) : s;
        return metrics.elidedText(cut, Qt::ElideMiddle, width);
    };
    const int lineCap = wrapWidth * std::max(1, rowBudget / 2);

    QStringList lines = text.split(u'\n');
    QList<int> rows;
    for (QString &line : lines) {
        // A word with no place to wrap (a path, a long description) would widen the box past
        // the screen: it may break at any letter, as a line of words wraps. Only one longer
        // than the box can hold at all loses its middle, its start and its file name staying.
        QStringList words = line.split(u' ');
        for (QString &word : words) {
            word = elide(word, lineCap);
            if (metrics.horizontalAdvance(word) > lineWidth) {
                QString breakable;
                breakable.reserve(word.size() * 2);
                for (qsizetype i = 0; i < word.size(); ++i) {
                    breakable += word.at(i);
                    if (i + 1 < word.size() && !word.at(i).isHighSurrogate())
                        breakable += QChar(BreakHere);
                }
                word = breakable;
            }
        }
        line = elide(words.join(u' '), lineCap);
        rows << 1 + metrics.horizontalAdvance(line) * 5 / 4 / wrapWidth; // words break unevenly
    }
    int total = 0;
    for (int r : rows)
        total += r;
    if (total <= rowBudget)
        return lines.join(u'\n');

    // Too many lines: keep as many from the start and the end as there is room for.
    QStringList head, tail;
    int used = 1; // the line that stands for what was left out
    qsizetype first = 0, last = lines.size() - 1;
    while (first <= last) {
        const bool fromStart = head.size() <= tail.size();
        const qsizetype i = fromStart ? first : last;
        if (used + rows[i] > rowBudget)
            break;
        used += rows[i];
        if (fromStart) {
            head << lines[i];
            ++first;
        } else {
            tail.prepend(lines[i]);
            --last;
        }
    }
    return (head + QStringList{gap} + tail).join(u'\n');
}

void MessageBoxPrompter::message(QWidget *parent, const QString &text)
{
    tell(parent, QMessageBox::NoIcon, QStringLiteral("Kestrin!"), text);
}

Prompter::Answer MessageBoxPrompter::confirm(QWidget *parent, const QString &text)
{
    return askYesNo(parent, QMessageBox::Question, QStringLiteral("Confirm"), text, &m_clock);
}

Prompter::Answer MessageBoxPrompter::warningYesNo(QWidget *parent, const QString &text)
{
    return askYesNo(parent, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

void MessageBoxPrompter::error(QWidget *parent, const QString &text)
{
    tell(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

Prompter::Answer MessageBoxPrompter::failure(QWidget *parent, const QString &text)
{
    return askYesNo(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

} // namespace kestrin
