// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for start-up measurements: what a Qt Widgets program costs before it does anything of
// its own. A bare main window titled as Kestrin's (so the same wait finds it) holding a table of
// 20 rows and six columns, shown at once; it ends on SIGTERM or when its window is closed.
//
//   kestrin_floor

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTableWidget>
#include <csignal>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGTERM, onSignal);
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QApplication::quit);
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrin! v1.0"));
    auto *table = new QTableWidget(20, 6, &window);
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 6; ++column)
            table->setItem(row, column,
                           new QTableWidgetItem(
                               QStringLiteral("Row %1, column %2").arg(row + 1).arg(column + 1)));
    window.setCentralWidget(table);
    window.resize(571, 320);
    window.show();
    return QApplication::exec();
}
