// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kestrin {

// Opens a document in its application or starts a program; does not wait, reports nothing.
class Shell
{
public:
    virtual ~Shell() = default;
    virtual void open(const QString &path) = 0;
    // Opens a URL (web page, mailto:). False when nothing could take it.
    virtual bool openUrl(const QString &url) = 0;
};

} // namespace kestrin
