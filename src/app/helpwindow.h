#pragma once

class QWidget;

namespace kestrin {

// The front page of the help.
constexpr int HelpFrontPage = 10;

// Shows the help topic in the help window (one window, raised when already open).
void showHelpTopic(QWidget *parent, int topic);

} // namespace kestrin
