#include "messageboxprompter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace kestrin {

namespace {

QMessageBox *makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &text)
{
    // Texts may join their lines with "\r\n"; a carriage return would show as a stray mark.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto *box = new QMessageBox(icon, title, shown, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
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
                          const QString &text)
{
    std::unique_ptr<QMessageBox> box(makeBox(parent, icon, title, text));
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

void MessageBoxPrompter::message(QWidget *parent, const QString &text)
{
    tell(parent, QMessageBox::NoIcon, QStringLiteral("Kestrin!"), text);
}

Prompter::Answer MessageBoxPrompter::confirm(QWidget *parent, const QString &text)
{
    return askYesNo(parent, QMessageBox::Question, QStringLiteral("Confirm"), text);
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
