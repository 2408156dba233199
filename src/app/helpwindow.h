// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

class QWidget;

namespace kestrin {

// The front page of the help.
constexpr int HelpFrontPage = 10;

// The page that shows a help topic; unknown topics show the front page.
QUrl helpTopicUrl(int topic);

// Shows the help topic in the help window (one window, raised when already open).
void showHelpTopic(QWidget *parent, int topic);

} // namespace kestrin
