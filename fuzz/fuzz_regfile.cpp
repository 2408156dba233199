// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the settings file parser on any bytes. Whatever parses, also from a file with
// lines that do not, is written back in a form that parses whole to the same tree: a setting read
// once survives every later write.

#include "platform/regfilebackend.h"

#include <cstdint>
#include <cstdlib>

using namespace kestrin;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    RegTree tree;
    qsizetype badLine = 0;
    const bool whole = parseRegFile(bytes, tree, &badLine);
    check(whole == (badLine == 0));
    const QByteArray written = serializeRegFile(tree);
    RegTree back;
    check(parseRegFile(written, back));
    check(serializeRegFile(back) == written);
    return 0;
}
