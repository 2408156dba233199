#include "messageboxprompter.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace kestrin {

namespace {

QMessageBox *makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

// Yes and No, Yes the default and Esc answering No; the close box gives Closed.
Prompter::Answer askYesNo(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                          const QString &text)
{
    std::unique_ptr<QMessageBox> box(makeBox(parent, icon, title, text));
    QPushButton *yes = box->addButton(QMessageBox::Yes);
    QPushButton *no = box->addButton(QMessageBox::No);
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    box->exec();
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
