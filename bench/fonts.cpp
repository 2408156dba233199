// SPDX-License-Identifier: GPL-3.0-or-later
// What the design fonts cost a start: the first use of the default font (every Qt program pays
// it), then of each font the main window asks for (Verdana and Arial at 11 pixels, Arial bold),
// each the first of its kind in this process, with the family the system matched it to.
//
//   kestrin_fonts        (run it a few times: only a fresh process shows the first-use cost)

#include "widgets/designfont.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    const auto measure = [&](const char *what, const QFont &font) {
        const qint64 before = clock.nsecsElapsed();
        const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Kestrin! 1.0"));
        std::printf("%-22s %6.2f ms  %s (%d px)\n", what,
                    double(clock.nsecsElapsed() - before) / 1e6,
                    qPrintable(QFontInfo(font).family()), width);
    };
    measure("default font", QFont());
    measure("Verdana, 11 px", kestrin::designFont(QStringLiteral("Verdana")));
    measure("Arial, 11 px", kestrin::designFont(QStringLiteral("Arial")));
    measure("Arial bold, 11 px", kestrin::designFont(QStringLiteral("Arial"), true));
    return 0;
}
