// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/helpwindow.h"

#include "widgets/appicon.h"
#include "widgets/fitscreen.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kestrin {

namespace {

// The only link to an open help window is this object name: no pointer is kept, so
// createHelpWindow() must set it for findHelpWindow() to find the window again.
const QString WindowName = QStringLiteral("HelpWindow");

// Null when no top-level widget bears the name, or when the first one that does is no QDialog;
// showHelpTopic() then builds a new window.
QDialog *findHelpWindow()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->objectName() == WindowName)
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

QDialog *createHelpWindow(QWidget *parent)
{
    auto *window = new QDialog(parent, Qt::Window);
    window->setObjectName(WindowName);
    // Closing destroys the window along with its browsing history, so the next request for help
    // starts afresh.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Kestrin! Help"));
    window->resize(560, 480);

    auto *browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setAccessibleName(QStringLiteral("Help topic"));
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(true);

    auto *back = new QPushButton(QStringLiteral("&Back"), window);
    auto *forward = new QPushButton(QStringLiteral("&Forward"), window);
    auto *contents = new QPushButton(QStringLiteral("&Contents"), window);
    auto *close = new QPushButton(QStringLiteral("C&lose"), window);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one that does not have the focus.
    for (QPushButton *b : {back, forward, contents, close})
        b->setAutoDefault(false);
    // The browser's signals report later changes of the history only; the empty history at the
    // start has to be shown by hand.
    back->setEnabled(false);
    forward->setEnabled(false);
    QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    QObject::connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
    QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    QObject::connect(contents, &QPushButton::clicked, browser,
                     [browser] { browser->setSource(helpTopicUrl(HelpFrontPage)); });
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(contents);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(buttons);
    layout->addWidget(browser);
    fitToScreen(window);
    return window;
}

} // namespace

QUrl helpTopicUrl(int /*topic*/)
{
    // Must come before a page is loaded, since the address returned points into the built-in
    // resources.
    ensureResources();
    // The help is one page so far: every topic is its front page.
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

// An open window is reused, keeping its size, its first parent and its history; parent matters
// only when a window is created.
void showHelpTopic(QWidget *parent, int topic)
{
    QDialog *window = findHelpWindow();
    if (!window)
        window = createHelpWindow(parent);
    if (auto *browser = window->findChild<QTextBrowser *>(QStringLiteral("HelpBrowser")))
        browser->setSource(helpTopicUrl(topic));
    window->show();
    // For a window already visible show() changes nothing, so it is also brought to the front and
    // given the focus.
    window->raise();
    window->activateWindow();
}

} // namespace kestrin
