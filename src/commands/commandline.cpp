// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commandline.h"

#include <QDir>
#include <QSet>

namespace kestrin {

namespace {

// Qt's own options that take a value, and those that take none. Qt reads them with one dash or
// two.
const QSet<QString> &qtValueOptions()
{
    static const QSet<QString> names{
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("geometry"),
        QStringLiteral("title"),
        QStringLiteral("icon"),
        QStringLiteral("session"),
        QStringLiteral("display"),
        QStringLiteral("name"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger"),
    };
    return names;
}

const QSet<QString> &qtFlagOptions()
{
    static const QSet<QString> names{QStringLiteral("reverse"),     QStringLiteral("widgetcount"),
                                     QStringLiteral("testability"), QStringLiteral("nograb"),
                                     QStringLiteral("dograb"),      QStringLiteral("sync")};
    return names;
}

// The name of a Qt option ("platform" for -platform, --platform or -platform=x), or empty.
QString qtOptionName(const QString &arg)
{
    // A lone dash is no option: --import and --export take it as their value for standard input
    // and output.
    if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2)
        return {};
    // Qt's X11 -sync keeps its single dash; --sync is Kestrin's command.
    if (arg == QLatin1String("--sync"))
        return {};
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    name = name.section(QLatin1Char('='), 0, 0);
    return qtValueOptions().contains(name) || qtFlagOptions().contains(name) ? name : QString();
}

// The order carries meaning. isCommand takes everything up to Version as a command, and
// allowedWith takes the runs from At to Enabled and from At to Rename as the options of --add and
// --edit. A new entry belongs on the right side of these bounds; Json and TakeOpen stand last
// because neither run may include them.
enum class Opt
{
    Add,
    Edit,
    Remove,
    List,
    Show,
    Import,
    Export,
    Sync,
    Help,
    Version,
    At,
    Date,
    Repeat,
    Until,
    Forever,
    Text,
    Sound,
    Loop,
    NoLoop,
    Open,
    DeleteAfterLast,
    NoDeleteAfterLast,
    Disabled,
    Enabled,
    Rename,
    Json,
    TakeOpen,
};

struct OptionInfo
{
    const char *name;
    Opt opt;
    bool takesValue;
};

// Two names may share one Opt, as --help and -h do; they then count as the same option, and a
// message that looks a name up by its Opt shows the first one listed.
constexpr OptionInfo Options[] = {
    {"--add", Opt::Add, true},
    {"--edit", Opt::Edit, true},
    {"--remove", Opt::Remove, true},
    {"--list", Opt::List, false},
    {"--show", Opt::Show, false},
    {"--import", Opt::Import, true},
    {"--export", Opt::Export, true},
    {"--sync", Opt::Sync, false},
    {"--help", Opt::Help, false},
    {"-h", Opt::Help, false},
    {"--version", Opt::Version, false},
    {"--at", Opt::At, true},
    {"--date", Opt::Date, true},
    {"--repeat", Opt::Repeat, true},
    {"--until", Opt::Until, true},
    {"--forever", Opt::Forever, false},
    {"--text", Opt::Text, true},
    {"--sound", Opt::Sound, true},
    {"--loop", Opt::Loop, false},
    {"--no-loop", Opt::NoLoop, false},
    {"--open", Opt::Open, true},
    {"--delete-after-last", Opt::DeleteAfterLast, false},
    {"--no-delete-after-last", Opt::NoDeleteAfterLast, false},
    {"--disabled", Opt::Disabled, false},
    {"--enabled", Opt::Enabled, false},
    {"--rename", Opt::Rename, true},
    {"--json", Opt::Json, false},
    {"--take-open", Opt::TakeOpen, false},
};

// Compares the whole name, so a caller that may hold "--at=09:00" has to cut it at the equals sign
// first. Returns null for a name not in the table.
const OptionInfo *findOption(const QString &name)
{
    for (const OptionInfo &o : Options)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

bool isCommand(Opt o)
{
    return o <= Opt::Version;
}

// The options a command takes besides itself.
bool allowedWith(Opt command, Opt o)
{
    // The run for --add also lets in --forever, --no-loop, --no-delete-after-last and --enabled,
    // which say what a new reminder has anyway; --edit takes the same run and --rename. Commands
    // that reach the default take no options at all.
    switch (command) {
    case Opt::Add:
        return o >= Opt::At && o <= Opt::Enabled;
    case Opt::Edit:
        return o >= Opt::At && o <= Opt::Rename;
    case Opt::List:
        return o == Opt::Json;
    case Opt::Import:
        return o == Opt::TakeOpen;
    default:
        return false;
    }
}

CommandLine usageError(const QString &error)
{
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = error;
    return line;
}

QString absolutePath(const QString &path, const QString &workingDirectory)
{
    // An empty path stays empty, because --sound "" and --open "" mean that the file is to be
    // taken away; resolved, it would name the working directory. A relative path is made absolute
    // here because a Kestrin already running, which may carry out the request, can have another
    // working directory.
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
}

} // namespace

// Works in passes: decide whether the arguments are Kestrin's at all, drop Qt's options, collect
// Kestrin's into seen and values, check that they go together, and only then fill in the request.
// A usage error returns at once, so the later steps can rely on exactly one command with options
// it allows.
CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory)
{
    // The first argument that is not one of Qt's decides.
    qsizetype first = 1;
    while (first < arguments.size() && !qtOptionName(arguments.at(first)).isEmpty()) {
        const QString &arg = arguments.at(first);
        // A Qt option with a separate value covers two arguments: "-platform offscreen --list"
        // moves from 1 to 3, "-platform=offscreen --list" only to 2. When the value is absent this
        // can step past the end, which the next test allows for.
        first +=
            qtValueOptions().contains(qtOptionName(arg)) && !arg.contains(QLatin1Char('=')) ? 2 : 1;
    }
    // An unknown first argument is no usage error: the default CommandLine is returned and the
    // arguments are left alone. Once the first one is Kestrin's, anything unknown after it is
    // refused below.
    if (first >= arguments.size() ||
        !findOption(arguments.at(first).section(QLatin1Char('='), 0, 0)))
        return {};
    // Kestrin's own arguments, with Qt's options passed over; a value is taken as it is, even one
    // that looks like an option of Qt's.
    const auto isOption = [](const QString &arg) {
        // Decides in both passes whether the next argument is a value, so that they pair options
        // and values alike. "--text --loop" therefore lacks a value; a text that reads like an
        // option has to be written "--text=--loop".
        return findOption(arg.section(QLatin1Char('='), 0, 0)) != nullptr;
    };
    QStringList args;
    for (qsizetype i = first; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const QString qtName = qtOptionName(arg);
        if (!qtName.isEmpty()) {
            if (qtValueOptions().contains(qtName) && !arg.contains(QLatin1Char('=')))
                ++i;
            continue;
        }
        args << arg;
        // Looked up with any "=value" still attached, so "--text=x" is not found here and does not
        // claim the argument after it.
        const OptionInfo *info = findOption(arg);
        if (info && info->takesValue && i + 1 < arguments.size() && !isOption(arguments.at(i + 1)))
            args << arguments.at(++i);
    }

    std::optional<Opt> command;
    QString commandName;
    // Keyed by Opt rather than by name. seen tells an option given with an empty value from one
    // not given, which values alone cannot, since a lookup there yields an empty string for both.
    QSet<int> seen;
    QHash<int, QString> values;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Only the first equals sign splits, so "--text=a=b" has the value "a=b". Single-dash
        // arguments are not split, so "-h=x" is an unknown option.
        const qsizetype eq =
            arg.startsWith(QLatin1String("--")) ? arg.indexOf(QLatin1Char('=')) : -1;
        const QString name = eq < 0 ? arg : arg.left(eq);
        const OptionInfo *info = findOption(name);
        if (!info) {
            if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
                return usageError(QStringLiteral("unknown option %1").arg(name));
            return usageError(QStringLiteral("unexpected argument \"%1\"").arg(arg));
        }
        // Checked by Opt, so "-h --help" is refused as given twice as well.
        if (seen.contains(int(info->opt)))
            return usageError(QStringLiteral("%1 is given twice").arg(name));
        seen.insert(int(info->opt));
        QString value;
        if (info->takesValue) {
            // A value after the equals sign is taken even when empty: "--sound=" does the same as
            // --sound "".
            if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else if (i + 1 < args.size() && !isOption(args.at(i + 1))) {
                value = args.at(++i);
            } else {
                return usageError(QStringLiteral("%1 needs a value").arg(name));
            }
        } else if (eq >= 0) {
            return usageError(QStringLiteral("%1 takes no value").arg(name));
        }
        // The command may stand anywhere among its options: "--at 09:00 --add Tea" is as good as
        // the other way round. That is why which options fit is checked only after the loop.
        if (isCommand(info->opt)) {
            if (command)
                return usageError(
                    QStringLiteral("%1 and %2 cannot be given together").arg(commandName, name));
            command = info->opt;
            commandName = name;
        }
        values.insert(int(info->opt), value);
    }
    // Reached when the first argument is an option such as --at and no command follows.
    if (!command)
        return usageError(QStringLiteral("no command given (--add, --edit, --remove, --list, "
                                         "--import, --export, --sync or --show)"));
    // A set has no fixed order, so with several misplaced options any one of them may be the one
    // named.
    for (const int o : std::as_const(seen)) {
        const Opt opt = Opt(o);
        if (opt == *command || allowedWith(*command, opt))
            continue;
        // Always finds an entry, since seen is filled only from this table.
        const auto *info = std::find_if(std::begin(Options), std::end(Options),
                                        [opt](const OptionInfo &i) { return i.opt == opt; });
        return usageError(QStringLiteral("%1 is not an option of %2")
                              .arg(QLatin1String(info->name), commandName));
    }
    // Without this check the later assignments would silently pick a winner: --forever would
    // overwrite --until, and --loop would beat --no-loop.
    const std::pair<Opt, Opt> exclusive[] = {{Opt::Until, Opt::Forever},
                                             {Opt::Loop, Opt::NoLoop},
                                             {Opt::DeleteAfterLast, Opt::NoDeleteAfterLast},
                                             {Opt::Disabled, Opt::Enabled}};
    for (const auto &[a, b] : exclusive) {
        if (seen.contains(int(a)) && seen.contains(int(b))) {
            const auto name = [](Opt o) {
                return QLatin1String(
                    std::find_if(std::begin(Options), std::end(Options), [o](const OptionInfo &i) {
                        return i.opt == o;
                    })->name);
            };
            return usageError(
                QStringLiteral("%1 and %2 cannot be given together").arg(name(a), name(b)));
        }
    }

    CommandLine line;
    line.action = CommandLine::Action::Command;
    // --add and --edit leave the switch by break and share the field parsing below; the other
    // commands are complete here and return.
    switch (*command) {
    case Opt::Help:
        line.action = CommandLine::Action::Help;
        return line;
    case Opt::Version:
        line.action = CommandLine::Action::Version;
        return line;
    case Opt::Show:
        line.action = CommandLine::Action::Show;
        line.request.kind = CommandKind::Show;
        return line;
    case Opt::List:
        line.request.kind = CommandKind::List;
        line.json = seen.contains(int(Opt::Json));
        return line;
    case Opt::Sync:
        line.request.kind = CommandKind::Sync;
        return line;
    case Opt::Remove:
        line.request.kind = CommandKind::Remove;
        line.request.description = values.value(int(Opt::Remove));
        return line;
    case Opt::Import:
    case Opt::Export: {
        const bool import = *command == Opt::Import;
        line.request.kind = import ? CommandKind::Import : CommandKind::Export;
        const QString path = values.value(int(*command));
        if (path.isEmpty())
            return usageError(
                QStringLiteral("%1 needs a file (- for standard %2)")
                    .arg(commandName, import ? QStringLiteral("input") : QStringLiteral("output")));
        // A dash is passed on as it is; made absolute it would name a file called "-" in the
        // working directory.
        line.path = path == QLatin1String("-") ? path : absolutePath(path, workingDirectory);
        // Can be true for --import only, since allowedWith has already refused --take-open with
        // --export.
        line.request.takeFilesToOpen = seen.contains(int(Opt::TakeOpen));
        return line;
    }
    case Opt::Add:
        line.request.kind = CommandKind::Add;
        line.request.fields.description = values.value(int(Opt::Add));
        if (!seen.contains(int(Opt::At)))
            return usageError(QStringLiteral("--add needs --at HH:MM"));
        break;
    // Only --edit gets here, as each other command has its own case. Its description says which
    // reminder to change; a new name goes into the fields by way of --rename.
    default:
        line.request.kind = CommandKind::Edit;
        line.request.description = values.value(int(Opt::Edit));
        // seen holds the command itself too, so a size of 1 means that no option came with it.
        if (seen.size() == 1)
            return usageError(QStringLiteral("--edit needs at least one change"));
        break;
    }

    // A field is set only when its option was given, so that an edit can leave the rest of the
    // reminder as it is.
    ReminderFields &f = line.request.fields;
    const auto has = [&](Opt o) {
        return seen.contains(int(o));
    };
    const auto value = [&](Opt o) {
        return values.value(int(o));
    };
    if (has(Opt::Rename))
        f.description = value(Opt::Rename);
    if (has(Opt::At)) {
        f.time = parseIsoTime(value(Opt::At));
        if (!f.time)
            return usageError(
                QStringLiteral("--at: \"%1\" is not a time of day (HH:MM)").arg(value(Opt::At)));
    }
    const QString dateForm =
        QStringLiteral("YYYY-MM-DD, %1 to %2").arg(isoDate(earliestDate()), isoDate(latestDate()));
    if (has(Opt::Date)) {
        f.date = parseIsoDate(value(Opt::Date));
        if (!f.date)
            return usageError(QStringLiteral("--date: \"%1\" is not a date (%2)")
                                  .arg(value(Opt::Date), dateForm));
    }
    if (has(Opt::Until)) {
        // Parsed into a variable of its own, so that a date that cannot be read ends in the error
        // and never reaches the field as an empty one, which is what --forever stores.
        const auto until = parseIsoDate(value(Opt::Until));
        if (!until)
            return usageError(QStringLiteral("--until: \"%1\" is not a date (%2)")
                                  .arg(value(Opt::Until), dateForm));
        f.until = until;
    }
    // Sets the field to an empty date instead of leaving it unset: "no end" is a change of its
    // own, unlike saying nothing about the end.
    if (has(Opt::Forever))
        f.until = std::optional<QDate>();
    if (has(Opt::Repeat)) {
        f.frequency = parseRepeat(value(Opt::Repeat));
        if (!f.frequency)
            return usageError(QStringLiteral("--repeat: \"%1\" is not once, daily, weekly, "
                                             "monthly or annually")
                                  .arg(value(Opt::Repeat)));
    }
    if (has(Opt::Text))
        f.text = value(Opt::Text);
    // Quotes with nothing between them come through as an empty path, which is set all the same
    // and takes the file away.
    if (has(Opt::Sound))
        f.sound = absolutePath(value(Opt::Sound), workingDirectory);
    if (has(Opt::Open))
        f.open = absolutePath(value(Opt::Open), workingDirectory);
    // Either option of the pair sets the field, and which one it was gives the value; with
    // neither, the field stays unset. The two pairs below work alike.
    if (has(Opt::Loop) || has(Opt::NoLoop))
        f.loop = has(Opt::Loop);
    if (has(Opt::DeleteAfterLast) || has(Opt::NoDeleteAfterLast))
        f.deleteAfterLast = has(Opt::DeleteAfterLast);
    if (has(Opt::Disabled) || has(Opt::Enabled))
        f.enabled = has(Opt::Enabled);
    return line;
}

QString usageText()
{
    // Written by hand and not drawn from Options or allowedWith, so a change to either has to be
    // repeated here, and a new command also in the "no command given" message.
    return QStringLiteral(
        "Usage:\n"
        "  kestrin                 start Kestrin into the tray (a second start shows its window)\n"
        "  kestrin --add DESCRIPTION --at HH:MM [--date YYYY-MM-DD]\n"
        "          [--repeat once|daily|weekly|monthly|annually] [--until YYYY-MM-DD]\n"
        "          [--text TEXT] [--sound FILE] [--loop] [--open FILE] [--delete-after-last]\n"
        "          [--disabled]\n"
        "  kestrin --edit DESCRIPTION [the options of --add, each changing only its field]\n"
        "          [--rename NEW] [--forever] [--no-loop] [--no-delete-after-last] [--enabled]\n"
        "  kestrin --remove DESCRIPTION\n"
        "  kestrin --list [--json]\n"
        "  kestrin --import FILE.ics [--take-open]\n"
        "                          add the events and tasks of a calendar file (- reads standard\n"
        "                          input); --take-open takes the files and programs to open that\n"
        "                          it names, which are left out otherwise\n"
        "  kestrin --export FILE.ics\n"
        "                          write every reminder to a calendar file (- writes to standard\n"
        "                          output)\n"
        "  kestrin --sync          sync now with the calendar set in Options, and wait for it\n"
        "  kestrin --show          show the main window\n"
        "  kestrin --help | --version\n"
        "\n"
        "A new reminder is once, today, enabled, with its description as its popup text, no\n"
        "sound and no file, unless the options say otherwise. --sound \"\" and --open \"\" take\n"
        "the file away. Dates and times are ISO: 2027-03-15, 14:30.\n"
        "With Kestrin running, the request goes to it; without, the data file is changed\n"
        "directly and no window is shown.\n"
        "Exit status: 0 done, 1 refused (the reason on standard error), 2 a usage error. An\n"
        "import that left anything of the file out ends with 1 too, each item and why on\n"
        "standard error.\n");
}

} // namespace kestrin
