// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/autostart_xdg.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace kestrin {

namespace {

// A real entry is a few hundred bytes.
constexpr qint64 MaxEntrySize = 64 * 1024;

bool isTrue(const QString &value)
{
    return value.trimmed() == u"true";
}

// A value of the string type, with that type's escapes.
QString stringValue(const QString &text)
{
    QString value;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            value += QStringLiteral("\\\\");
            break;
        case u'\n':
            value += QStringLiteral("\\n");
            break;
        case u'\t':
            value += QStringLiteral("\\t");
            break;
        case u'\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

} // namespace

QString desktopExecValue(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes =
        std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString arg;
    if (needsQuotes) {
        arg += u'"';
        for (QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                arg += u'\\';
            arg += c;
        }
        arg += u'"';
    } else {
        arg = program;
    }
    // A lone % would start a field code.
    arg.replace(u'%', QStringLiteral("%%"));

    // The key's value is itself a string with its own escapes.
    return stringValue(arg);
}

QString desktopTryExecValue(const QString &program)
{
    return stringValue(program);
}

QString desktopExecProgram(const QString &execValue)
{
    // Undone in the reverse order of desktopExecValue: the string's escapes, the field codes,
    // then the argument's quotes.
    QString unescaped;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue[i];
        if (c != u'\\' || i + 1 == execValue.size()) {
            unescaped += c;
            continue;
        }
        switch (execValue[++i].unicode()) {
        case u's':
            unescaped += u' ';
            break;
        case u'n':
            unescaped += u'\n';
            break;
        case u't':
            unescaped += u'\t';
            break;
        case u'r':
            unescaped += u'\r';
            break;
        case u'\\':
            unescaped += u'\\';
            break;
        default:
            unescaped += c;
            unescaped += execValue[i];
        }
    }
    QString command;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] != u'%') {
            command += unescaped[i];
        } else if (i + 1 < unescaped.size() && unescaped[++i] == u'%') {
            command += u'%';
        }
    }

    QString program;
    qsizetype i = 0;
    while (i < command.size() && (command[i] == u' ' || command[i] == u'\t'))
        ++i;
    bool inQuotes = false;
    for (; i < command.size(); ++i) {
        const QChar c = command[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < command.size() &&
                QStringView(u"\"`$\\").contains(command[i + 1])) {
                program += command[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                program += c;
            }
        } else if (c == u' ' || c == u'\t') {
            break;
        } else if (c == u'"') {
            inQuotes = true;
        } else {
            program += c;
        }
    }
    return inQuotes ? QString() : program;
}

XdgAutostart::XdgAutostart(QString entryPath) : m_entryPath(std::move(entryPath)) {}

QString XdgAutostart::defaultEntryPath()
{
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/autostart/kestrin.desktop");
}

bool XdgAutostart::isEnabled()
{
    // Anything but a regular file of a sane size there is no entry the desktop would run, and
    // reading it could block or take for ever.
    QFile file;
    QString why;
    if (!openRegularFileForReading(file, m_entryPath, why) || file.size() > MaxEntrySize)
        return false;
    const QStringList lines = QString::fromUtf8(file.read(MaxEntrySize)).split(u'\n');
    bool inMainGroup = false;
    QString exec;
    bool hidden = false;
    bool gnomeDisabled = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inMainGroup || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Exec")
            exec = value;
        else if (key == u"Hidden")
            hidden = isTrue(value);
        else if (key == u"X-GNOME-Autostart-enabled")
            gnomeDisabled = value == u"false";
    }
    return !desktopExecProgram(exec).isEmpty() && !hidden && !gnomeDisabled;
}

bool XdgAutostart::enable(const QString &programPath, QString &error)
{
    // A bare name would be looked up in the session's PATH at log-on, which may differ.
    if (programPath.isEmpty()) {
        error = QStringLiteral("Kestrin does not know the path of its own program file.");
        return false;
    }
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    QString why;
    if (!makePrivateFolder(folder))
        why = QStringLiteral("its folder %1 cannot be made").arg(folder);
    const QString program = QFileInfo(programPath).absoluteFilePath();
    // TryExec: once the program is gone (the package removed), the desktop skips the entry left
    // in the user's folder instead of failing to start it at every log-on.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Kestrin\n"
                                         "TryExec=%1\n"
                                         "Exec=%2\n"
                                         "Icon=kestrin\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopTryExecValue(program), desktopExecValue(program));
    if (why.isEmpty() && writeFileAtomically(m_entryPath, entry.toUtf8(), why))
        return true;
    error =
        QStringLiteral("Kestrin could not write its log-on entry %1: %2.").arg(m_entryPath, why);
    return false;
}

bool XdgAutostart::disable(QString &error)
{
    const QFileInfo info(m_entryPath);
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(m_entryPath);
    if (file.remove())
        return true;
    error = file.errorString();
    return false;
}

std::unique_ptr<Autostart> createAutostart()
{
    return std::make_unique<XdgAutostart>();
}

} // namespace kestrin
