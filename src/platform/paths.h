// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

namespace kestrin {

// An XDG base directory: the variable when it holds an absolute path, else the fallback below
// the home directory (relative values are to be ignored).
QString xdgDirectory(const char *variable, const QString &fallback);

// Where the user's private sockets go: $XDG_RUNTIME_DIR where it is an absolute path to a folder
// of the user's own that nobody else may enter (made with mode 0700 when missing); else empty,
// for there is no private one. On Windows the user's temporary folder.
QString runtimeDirectory();

// The program's own executable file, full path.
QString executablePath();

// The default data directory, with its trailing separator: $XDG_DATA_HOME/kestrin/
// (~/.local/share/kestrin/), created when missing. On Windows the executable's directory.
QString defaultDataDirectory();

// $XDG_CONFIG_HOME/kestrin (~/.config/kestrin when the variable is unset).
QString configDirectory();

// Where the registry stand-in keeps its values: configDirectory()/registry.reg.
QString registryFilePath();

// Appends the directory separator when the text is not empty and lacks one.
QString withTrailingSeparator(const QString &directory);

// The data directory that the `Path` setting names, with its trailing separator; empty when the
// setting is. "~" and "~/x" are in the home folder, and so is a relative "x": the folder the
// program was started from never decides where the data file lives.
QString dataDirectoryFromSetting(const QString &setting);

} // namespace kestrin
