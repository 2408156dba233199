#include "kestrinapplication.h"

#include <QApplication>

namespace kestrin {

int runKestrin(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}

} // namespace kestrin
