// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commandline.h"

#include <QTest>

using namespace kestrin;
using Action = CommandLine::Action;

// Feeds command lines to parseCommandLine and compares what was read with a table of expected
// texts. A row's line goes through split, which cuts it into words as a shell would, and parse,
// which adds the program name and a fixed working folder. describe then turns the result into one
// line of text, so that a request with many fields and a usage error fit the same column. The rows
// share no state. A line whose text comes out empty is told apart by its action alone.
Q_DECLARE_METATYPE(kestrin::CommandLine::Action)

namespace {

// Splits a line as a shell does with single quotes (and nothing else).
QStringList split(const QString &line)
{
    // A quote sets inWord even when nothing follows inside it, so '' yields an empty word: "--add
    // '' --at 9:00" becomes "--add", "", "--at", "9:00". Without the flag an empty value could not
    // be told from no value.
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            inWord = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            // Several spaces in a row end a word once, since inWord is already false at the second
            // one.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it and is added here; a quote left open takes the rest of
    // the line into that word.
    if (inWord)
        words << word;
    return words;
}

CommandLine parse(const QString &line)
{
    // The first word stands for the program name, as in the arguments a program gets. The folder
    // is the base for relative paths, so "bell.wav" is expected as /home/user/work/bell.wav and
    // "../bin/run" as /home/user/bin/run.
    return parseCommandLine(QStringList{QStringLiteral("kestrin")} + split(line),
                            QStringLiteral("/home/user/work"));
}

// What was read, in a line a table can hold.
QString describe(const CommandLine &c)
{
    if (c.action == Action::UsageError)
        return QStringLiteral("usage: ") + c.error;
    // Start, Show, Help and Version carry no request and give an empty text, which is why parsing
    // compares the action as well.
    if (c.action != Action::Command)
        return {};
    // Indexed by the number of the command kind, so the order here must be that of CommandKind.
    // "show" keeps its place although --show is read as an action of its own; taking it out would
    // shift the names after it.
    static const char *const kinds[] = {"add",  "edit",   "remove", "list",
                                        "show", "import", "export", "sync"};
    QStringList parts{QLatin1String(kinds[int(c.request.kind)])};
    if (!c.request.description.isEmpty())
        parts << c.request.description;
    if (c.json)
        parts << QStringLiteral("json");
    if (!c.path.isEmpty())
        parts << c.path;
    if (c.request.takeFilesToOpen)
        parts << QStringLiteral("take-open");
    // A QVariantMap runs through its keys in alphabetical order, so the expected texts list fields
    // that way, whatever the order on the command line. Fields that were not given are not in the
    // map; one given as empty shows as "sound=".
    const QVariantMap fields = fieldsToMap(c.request.fields);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value().toString();
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before parsing, which then runs once for each row; it is no test
    // itself.
    void parsing_data();
    void parsing();
};

void TestCommandLine::parsing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("read"); // the request, or the usage error

    // Nothing of ours first: the program starts as it always has.
    QTest::newRow("nothing") << "" << Action::Start << "";
    // The first word decides: it is no option of ours, so the --add behind it is not looked at.
    QTest::newRow("a file") << "notes.txt --add x" << Action::Start << "";
    QTest::newRow("Qt's options alone") << "-platform offscreen -reverse" << Action::Start << "";
    QTest::newRow("--show") << "--show" << Action::Show << "";
    QTest::newRow("--show after Qt's") << "-platform xcb --show" << Action::Show << "";
    QTest::newRow("--help") << "--help" << Action::Help << "";
    QTest::newRow("-h") << "-h" << Action::Help << "";
    QTest::newRow("--version") << "--version" << Action::Version << "";

    QTest::newRow("add, fewest") << "--add Tea --at 9:05" << Action::Command
                                 << "add description=Tea time=09:05:00";
    QTest::newRow("add, every option")
        << "--add 'Tea time' --at 16:30 --date 2027-01-31 --repeat monthly --until 2027-12-31 "
           "--text 'Put the kettle on' --sound bell.wav --loop --open /usr/bin/xterm "
           "--delete-after-last --disabled"
        << Action::Command
        << "add date=2027-01-31 deleteAfterLast=true description=Tea time enabled=false "
           "loop=true open=/usr/bin/xterm repeat=monthly sound=/home/user/work/bell.wav "
           "text=Put the kettle on time=16:30:00 until=2027-12-31";
    QTest::newRow("add, option=value and any order")
        << "--at=07:00 --repeat=daily --add=Run" << Action::Command
        << "add description=Run repeat=daily time=07:00:00";
    // An option of Qt with a separate value is skipped together with that value; otherwise
    // "offscreen" would be a stray argument.
    QTest::newRow("add, Qt's options between")
        << "--add Tea -platform offscreen --at 9:00 --style=fusion" << Action::Command
        << "add description=Tea time=09:00:00";
    // The word after --add is taken as its value before it is looked at as an option of Qt.
    // Compare "an option for a value" below, where one of our own options in that place is
    // refused.
    QTest::newRow("add, a value that looks like Qt's")
        << "--add -reverse --at 9:00" << Action::Command
        << "add description=-reverse time=09:00:00";
    // The parser lets the empty description through; refusing it is left to the code that runs the
    // command.
    QTest::newRow("add, an empty description goes to the checks")
        << "--add '' --at 9:00" << Action::Command << "add description= time=09:00:00";
    // Each negative switch sets its field to false, which differs from leaving the field out.
    // --forever shows as "until=", an end that is given and empty, and the empty sound is not made
    // into a path.
    QTest::newRow("edit, the other half of each switch")
        << "--edit Tea --rename Coffee --forever --no-loop --no-delete-after-last --enabled "
           "--sound '' --open ../bin/run"
        << Action::Command
        << "edit Tea deleteAfterLast=false description=Coffee enabled=true loop=false "
           "open=/home/user/bin/run sound= until=";
    QTest::newRow("remove") << "--remove 'Tea time'" << Action::Command << "remove Tea time";
    QTest::newRow("list") << "--list" << Action::Command << "list";
    QTest::newRow("list json") << "--list --json" << Action::Command << "list json";
    QTest::newRow("import, relative") << "--import cal/holidays.ics" << Action::Command
                                      << "import /home/user/work/cal/holidays.ics";
    // A single dash means standard input and must not be resolved against the working folder.
    QTest::newRow("import, standard input, files to open")
        << "--import - --take-open" << Action::Command << "import - take-open";
    QTest::newRow("sync") << "--sync" << Action::Command << "sync";
    // Qt's X11 option keeps its single dash; the double one is ours.
    QTest::newRow("Qt's -sync") << "-sync" << Action::Start << "";
    QTest::newRow("sync takes nothing")
        << "--sync --json" << Action::UsageError << "usage: --json is not an option of --sync";
    QTest::newRow("export to standard output") << "--export -" << Action::Command << "export -";
    QTest::newRow("export, files to open") << "--export a.ics --take-open" << Action::UsageError
                                           << "usage: --take-open is not an option of --export";
    QTest::newRow("import without a file")
        << "--import" << Action::UsageError << "usage: --import needs a value";

    QTest::newRow("unknown option") << "--add Tea --at 9:00 --colour red" << Action::UsageError
                                    << "usage: unknown option --colour";
    // An unknown word in first place starts the program, while the same kind of mistake after one
    // of our options, as in the row before, is an error.
    QTest::newRow("unknown option first") << "--lsit" << Action::Start << "";
    QTest::newRow("stray argument")
        << "--list now" << Action::UsageError << "usage: unexpected argument \"now\"";
    QTest::newRow("no command") << "--json" << Action::UsageError
                                << "usage: no command given (--add, --edit, --remove, --list, "
                                   "--import, --export, --sync or --show)";
    QTest::newRow("two commands") << "--list --show" << Action::UsageError
                                  << "usage: --list and --show cannot be given together";
    QTest::newRow("twice") << "--add Tea --at 9:00 --at 10:00" << Action::UsageError
                           << "usage: --at is given twice";
    QTest::newRow("no value") << "--add Tea --at" << Action::UsageError
                              << "usage: --at needs a value";
    QTest::newRow("an option for a value")
        << "--add --at 9:00" << Action::UsageError << "usage: --add needs a value";
    QTest::newRow("a value for a switch")
        << "--list --json=yes" << Action::UsageError << "usage: --json takes no value";
    QTest::newRow("add without a time")
        << "--add Tea" << Action::UsageError << "usage: --add needs --at HH:MM";
    QTest::newRow("edit without a change")
        << "--edit Tea" << Action::UsageError << "usage: --edit needs at least one change";
    QTest::newRow("rename with add") << "--add Tea --at 9:00 --rename Coffee" << Action::UsageError
                                     << "usage: --rename is not an option of --add";
    QTest::newRow("a field with remove") << "--remove Tea --at 9:00" << Action::UsageError
                                         << "usage: --at is not an option of --remove";
    QTest::newRow("json with add") << "--add Tea --at 9:00 --json" << Action::UsageError
                                   << "usage: --json is not an option of --add";
    QTest::newRow("until and forever")
        << "--edit Tea --until 2027-01-01 --forever" << Action::UsageError
        << "usage: --until and --forever cannot be given together";
    QTest::newRow("enabled and disabled") << "--edit Tea --disabled --enabled" << Action::UsageError
                                          << "usage: --disabled and --enabled cannot be given "
                                             "together";

    // The end of each message about a date; the earliest and latest dates named here are part of
    // the expected text.
    const QString dates = QStringLiteral("YYYY-MM-DD, 1752-09-14 to 9999-12-31");
    QTest::newRow("hour 24") << "--add Tea --at 24:00" << Action::UsageError
                             << "usage: --at: \"24:00\" is not a time of day (HH:MM)";
    QTest::newRow("minute 60") << "--add Tea --at 10:60" << Action::UsageError
                               << "usage: --at: \"10:60\" is not a time of day (HH:MM)";
    // The quotes keep "9:00 PM" one word; without them PM would be read as an argument of its own.
    QTest::newRow("12-hour clock") << "--add Tea --at '9:00 PM'" << Action::UsageError
                                   << "usage: --at: \"9:00 PM\" is not a time of day (HH:MM)";
    QTest::newRow("30 February") << "--add Tea --at 9:00 --date 2027-02-30" << Action::UsageError
                                 << "usage: --date: \"2027-02-30\" is not a date (" + dates + ")";
    QTest::newRow("the locale's date")
        << "--add Tea --at 9:00 --date 01/31/2027" << Action::UsageError
        << "usage: --date: \"01/31/2027\" is not a date (" + dates + ")";
    QTest::newRow("a short year") << "--edit Tea --until 27-01-31" << Action::UsageError
                                  << "usage: --until: \"27-01-31\" is not a date (" + dates + ")";
    // One day before the earliest date, so this row fixes the lower limit exactly.
    QTest::newRow("before the calendar's change")
        << "--edit Tea --date 1752-09-13" << Action::UsageError
        << "usage: --date: \"1752-09-13\" is not a date "
           "(" +
               dates + ")";
    QTest::newRow("hourly") << "--edit Tea --repeat hourly" << Action::UsageError
                            << "usage: --repeat: \"hourly\" is not once, daily, weekly, monthly or "
                               "annually";
}

void TestCommandLine::parsing()
{
    QFETCH(QString, line);
    QFETCH(Action, action);
    QFETCH(QString, read);
    const CommandLine parsed = parse(line);
    // Compared before the action, so that a line read wrongly fails with the request or the usage
    // error in the output and not just with two numbers.
    QCOMPARE(describe(parsed), read);
    QCOMPARE(parsed.action, action);
}

// Runs without a GUI application, so no display is needed; the options of Qt in the table are
// plain words here.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
