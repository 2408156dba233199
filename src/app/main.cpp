// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/kestrinapplication.h"

// Passes the arguments unchanged to runKestrin, whose result becomes the exit code.
int main(int argc, char *argv[])
{
    return kestrin::runKestrin(argc, argv);
}
