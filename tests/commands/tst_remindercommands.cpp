// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/schedule.h"
#include "commands/commandrequest.h"
#include "commands/reminderchecks.h"
#include "commands/remindercommands.h"
#include "reminders.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kestrin;

// Runs reminder commands against a list in memory and checks the reply, the number of saves and
// the list afterwards. Small builders make a CommandRequest, run hands it to runCommand with a
// fixed time, and the changes land in the list of the fake target. init puts the same two
// reminders, Dentist and Zebra, into that target before each test, and a text in saveError makes
// its saves fail. Further tests cover the replacements of a sync, calendar import and export, and
// the maps, JSON and bytes in which requests and replies travel.
Q_DECLARE_METATYPE(kestrin::CommandRequest)
Q_DECLARE_METATYPE(kestrin::CommandStatus)

namespace {

// A fixed day keeps the results the same whenever the tests run. It is the start date that a new
// reminder without a date must get.
const QDate Today(2001, 3, 15);

// The running list, with a save that works or fails as the test says.
class FakeTarget final : public CommandTarget
{
public:
    TAlarmList list;
    // Empty means that the save works; other text is the reason for a failure and is expected back
    // as the message of the reply.
    QString saveError;
    int saves = 0;
    int undone = 0;
    bool hasWindow = false;
    int shown = 0;

    // Hands out the list itself, not a copy, so a command changes what the tests look at
    // afterwards.
    TAlarmList &reminders() override { return list; }
    QString saveChange() override
    {
        // Counts failed attempts too and leaves the list alone, so whatever a failed command must
        // put back has to be put back by the command code.
        ++saves;
        return saveError;
    }
    // Only counted: the tests check that a change taken back is announced once, while the list is
    // compared separately.
    void changeUndone() override { ++undone; }
    bool show() override
    {
        // Adds 0 without a window and 1 with one, so shown counts the calls that succeeded.
        shown += hasWindow;
        return hasWindow;
    }
};

// Starts on 2001-04-02, after Today, at 8:45. The until date equals the start; a test that wants a
// real end sets Forever to false and a later date itself.
TAlarmInfo stored(const QString &description, qint32 frequency = FreqOnce)
{
    return test::makeReminder({.description = description,
                               .at = QTime(8, 45),
                               .start = QDate(2001, 4, 2),
                               .frequency = frequency,
                               .until = QDate(2001, 4, 2)});
}

// Fills in 9:30 when no time is given, since an add without a time is refused and most rows are
// about something else. The new description goes into the fields; the request's own description
// stays empty because there is no reminder to look up.
CommandRequest add(const QString &description, ReminderFields fields = {})
{
    fields.description = description;
    if (!fields.time)
        fields.time = QTime(9, 30);
    return {CommandKind::Add, QString(), fields};
}

// The description names the reminder to change, and a new name belongs in fields.description.
// "Zebra" with .description = "Apple" is therefore a rename.
CommandRequest edit(const QString &description, ReminderFields fields)
{
    return {CommandKind::Edit, description, fields};
}

CommandRequest remove(const QString &description)
{
    return {CommandKind::Remove, description, {}};
}

// A calendar of three events, as another program writes one: a rule and a warning, a description
// the list has, and a program to open.
const QByteArray ThreeEvents = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                               "BEGIN:VEVENT\r\nUID:gym@test\r\nDTSTAMP:20010301T000000Z\r\n"
                               "DTSTART:20010319T180000\r\nSUMMARY:Gym\r\n"
                               "RRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n"
                               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Gym\r\n"
                               "TRIGGER:PT0S\r\nEND:VALARM\r\n"
                               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Gym\r\n"
                               "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                               "BEGIN:VEVENT\r\nUID:dentist@test\r\nDTSTAMP:20010301T000000Z\r\n"
                               "DTSTART:20010320T090000\r\nSUMMARY:dentist\r\nEND:VEVENT\r\n"
                               "BEGIN:VEVENT\r\nUID:launch@test\r\nDTSTAMP:20010301T000000Z\r\n"
                               "DTSTART:20010321T100000\r\nSUMMARY:Launch\r\n"
                               "X-KESTRIN-OPEN:/bin/true\r\nEND:VEVENT\r\n"
                               "END:VCALENDAR\r\n";

// takeFilesToOpen is false unless asked for, so an import by default leaves out the program named
// in the Launch event.
CommandRequest importing(const QByteArray &calendar, bool takeFilesToOpen = false)
{
    CommandRequest r;
    r.kind = CommandKind::Import;
    r.calendar = calendar;
    r.takeFilesToOpen = takeFilesToOpen;
    return r;
}

// The list as text: each reminder as the JSON of --list --json gives it.
QByteArray snapshot(const TAlarmList &list)
{
    // The list hands out pointers, so the reminders are copied into the vector that
    // remindersAsJson takes. Two snapshots are equal when the JSON is the same and the order too,
    // which also catches a reminder put back in the wrong place.
    std::vector<TAlarmInfo> all;
    for (int i = 0; i < list.Count(); ++i)
        all.push_back(*list.at(i));
    return remindersAsJson(all);
}

} // namespace

// The target is shared by the tests and reset by init, while the files made in initTestCase stay
// for the whole run. Tests may change the list freely but must not count on what another one left
// there.
class TestReminderCommands : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    // This and m_document are paths of files that exist, as an add or edit refuses a sound file or
    // a file to open that is missing.
    QString m_sound;
    QString m_document;
    FakeTarget m_target;

    CommandReply run(const CommandRequest &request, CodePage cp = CodePage::Cp1252)
    {
        // The time is fixed at 9:00 on Today. The code page decides which characters can be
        // stored; the default holds Western European letters, so the row with a Cyrillic text is
        // refused.
        return runCommand(request, m_target, QDateTime(Today, QTime(9, 0)), cp);
    }
    void put(const TAlarmInfo &r) { addAlarm(m_target.list, std::make_unique<TAlarmInfo>(r)); }
    // The pointer leads into the list and may be stale after the next command. Tests that compare
    // before and after therefore copy the reminder first.
    const TAlarmInfo *find(const QString &description) const
    {
        // Find ignores case and needs the whole description; a negative index means not found.
        const int at = m_target.list.Find(description);
        return at < 0 ? nullptr : m_target.list.at(at);
    }

private slots:
    void initTestCase()
    {
        // Pins the locale so that results do not depend on the machine. It also gives the rows
        // with a date like 03/15/2027 their point: that is the usual form in this locale and must
        // still be refused.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_sound = m_home.makeFile(QStringLiteral("bell.wav"));
        m_document = m_home.makeFile(QStringLiteral("notes.txt"));
    }
    // Qt Test calls this before each test function and again before each row of a table.
    // importAddsWhatItCanInOneChange also calls it by hand to start over halfway.
    void init()
    {
        m_target.list.Empty();
        m_target.saveError.clear();
        m_target.saves = m_target.undone = m_target.shown = 0;
        m_target.hasWindow = false;
        // One repeating reminder without an end and one that happens once, because the rules for
        // DeleteAfterLast differ between them. The names leave room on both sides: Tea sorts
        // between them, Apple and Ant before them.
        put(stored(QStringLiteral("Dentist"), FreqDaily));
        put(stored(QStringLiteral("Zebra")));
    }

    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void addTakesTheEditorsDefaults();
    void addSetsEveryField();
    void editChangesOnlyWhatItNames();
    void editRenamesAndRefilesInOrder();
    void editKeepsTheEditorsRules();
    void removeTakesItOut();
    void failedSaveIsTakenBack_data();
    void failedSaveIsTakenBack();
    void listAndShow();
    void replacementsInOneSave();
    void replacementsThatCannotBeMade();
    void failedReplacementsAreTakenBack();

    void mapFieldsAreChecked_data();
    void mapFieldsAreChecked();
    void listJsonRoundTrips();
    void requestAndReplyCrossTheChannelWhole();

    void importAddsWhatItCanInOneChange();
    void editOfARuleReminder();
    void importRefusals_data();
    void importRefusals();
    void exportReadsBackAsTheSameList();
    void rulesAndWarningsCrossTheChannel();
};

// Every command with a request that a check refuses: the reply says why with the editor's own
// words where it has them, nothing is saved and the list is as it was.
void TestReminderCommands::refusalsChangeNothing_data()
{
    QTest::addColumn<CommandRequest>("request");
    QTest::addColumn<CommandStatus>("status");
    QTest::addColumn<QString>("message");
    // An absolute path, so that the refusal is about the file not being there and not about a
    // relative path.
    const QString missing = QStringLiteral("/nowhere/missing.wav");

    QTest::newRow("add: taken, case ignored")
        << add(QStringLiteral("dentist")) << CommandStatus::DescriptionTaken
        << QStringLiteral("A reminder with the description \"dentist\" already exists. Please "
                          "choose another description.");
    // Built by hand, because the add helper would fill in a time.
    QTest::newRow("add: no time") << CommandRequest{CommandKind::Add,
                                                    {},
                                                    {.description = QStringLiteral("Tea")}}
                                  << CommandStatus::InvalidArgument
                                  << QStringLiteral("A new reminder needs a time of day.");
    QTest::newRow("add: empty description") << add(QString()) << CommandStatus::InvalidArgument
                                            << QString::fromLatin1(EditorMessages::Description);
    // A text that is given but empty is refused. Leaving the text out is fine and gives the
    // description as text, see addTakesTheEditorsDefaults.
    QTest::newRow("add: empty text")
        << add(QStringLiteral("Tea"), {.text = QString()}) << CommandStatus::InvalidArgument
        << QString::fromLatin1(EditorMessages::PopupText);
    // For a repeating reminder the end must lie after the start; the same day is already too
    // early.
    QTest::newRow("add: until on the start day")
        << add(QStringLiteral("Tea"),
               {.date = QDate(2001, 5, 1), .frequency = FreqWeekly, .until = QDate(2001, 5, 1)})
        << CommandStatus::InvalidArgument << QString::fromLatin1(EditorMessages::UntilDate);
    // Both files are missing, and the reply speaks of the sound: the order of the checks is fixed,
    // so one message comes at a time.
    QTest::newRow("add: missing sound before missing file")
        << add(QStringLiteral("Tea"), {.sound = missing, .open = missing})
        << CommandStatus::InvalidArgument << QString::fromLatin1(EditorMessages::SoundFile);
    // The folder exists, so being there is not enough for something to open.
    QTest::newRow("add: a folder to open")
        << add(QStringLiteral("Tea"), {.open = QDir::tempPath()}) << CommandStatus::InvalidArgument
        << QString::fromLatin1(EditorMessages::ExecFile);
    // The command line makes paths absolute before they get here; a request that still has a
    // relative one is refused, as there is no folder to resolve it against.
    QTest::newRow("add: a relative path")
        << add(QStringLiteral("Tea"), {.sound = QStringLiteral("bell.wav")})
        << CommandStatus::InvalidArgument
        << QStringLiteral("The path of the sound file must be absolute: bell.wav");
    QTest::newRow("add: text the code page cannot hold")
        << add(QStringLiteral("Tea"), {.text = QStringLiteral("Чай")})
        << CommandStatus::InvalidArgument
        << QStringLiteral("The popup text contains characters that cannot be stored: Чай. Please "
                          "change it.");
    // One character more than the limit of 64.
    QTest::newRow("add: 65 characters")
        << add(QString(65, QLatin1Char('x'))) << CommandStatus::InvalidArgument
        << QStringLiteral("A description holds at most 64 characters.");
    QTest::newRow("add: two lines")
        << add(QStringLiteral("Tea\nnow")) << CommandStatus::InvalidArgument
        << QStringLiteral("A description must be one line of text.");

    // One letter more than Dentist, and still not found.
    QTest::newRow("edit: missing")
        << edit(QStringLiteral("Dentists"), {.enabled = false}) << CommandStatus::NotFound
        << QStringLiteral("There is no reminder with the description "
                          "\"Dentists\".");
    QTest::newRow("edit: nothing to change")
        << edit(QStringLiteral("Dentist"), {}) << CommandStatus::InvalidArgument
        << QStringLiteral("An edit needs at least one change.");
    // Case is ignored here too, and the clash is with another reminder. Renaming a reminder to its
    // own name in other case is allowed, see editRenamesAndRefilesInOrder.
    QTest::newRow("edit: renamed onto another")
        << edit(QStringLiteral("Dentist"), {.description = QStringLiteral("ZEBRA")})
        << CommandStatus::DescriptionTaken
        << QStringLiteral("A reminder with the description \"ZEBRA\" already exists. Please "
                          "choose another description.");
    // Dentist starts on 2001-04-02, so the new end is one day before the start that is already
    // stored. The check has to look at the reminder as it would be after the edit, not just at the
    // fields in the request.
    QTest::newRow("edit: an end before the start")
        << edit(QStringLiteral("Dentist"), {.until = QDate(2001, 4, 1)})
        << CommandStatus::InvalidArgument << QString::fromLatin1(EditorMessages::UntilDate);
    QTest::newRow("edit: text emptied")
        << edit(QStringLiteral("Dentist"), {.text = QString()}) << CommandStatus::InvalidArgument
        << QString::fromLatin1(EditorMessages::PopupText);
    QTest::newRow("edit: missing file")
        << edit(QStringLiteral("Dentist"), {.open = missing}) << CommandStatus::InvalidArgument
        << QString::fromLatin1(EditorMessages::ExecFile);

    QTest::newRow("remove: missing")
        << remove(QStringLiteral("Dent")) << CommandStatus::NotFound
        << QStringLiteral("There is no reminder with the description \"Dent\".");
}

void TestReminderCommands::refusalsChangeNothing()
{
    QFETCH(CommandRequest, request);
    QFETCH(CommandStatus, status);
    QFETCH(QString, message);
    const QByteArray before = snapshot(m_target.list);
    const CommandReply reply = run(request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.message, message);
    // No save at all, which shows that the request was refused beforehand and not saved and then
    // taken back.
    QCOMPARE(m_target.saves, 0);
    QCOMPARE(snapshot(m_target.list), before);
}

void TestReminderCommands::addTakesTheEditorsDefaults()
{
    // Asks for a loop without giving a sound; the other fields left out must come from the
    // defaults.
    const CommandReply reply = run(add(QStringLiteral("Tea"), {.loop = true}));
    QVERIFY2(reply.ok(), qPrintable(reply.message));
    QCOMPARE(m_target.saves, 1);
    const TAlarmInfo *tea = find(QStringLiteral("Tea"));
    QVERIFY(tea);
    TAlarmInfo expected;
    expected.Description = QStringLiteral("Tea");
    expected.AlarmTime = timeToValue(QTime(9, 30));
    // The date comes from the time handed to runCommand, not from the clock of the machine.
    expected.StartDate = dateToValue(Today);
    expected.UntilDate = dateToValue(Today);
    expected.Frequency = FreqOnce;
    expected.Forever = true;
    expected.PopupText = QStringLiteral("Tea"); // the description, unless a text is given
    expected.Enabled = true;
    expected.LoopSound = false; // nothing to loop without a sound
    QCOMPARE(*tea, expected);
    // The list is kept in order of description: Dentist, Tea, Zebra.
    QCOMPARE(m_target.list.keyAt(1), QStringLiteral("Tea")); // in its place
}

void TestReminderCommands::addSetsEveryField()
{
    // The named fields must stand in the order in which ReminderFields declares them, or this does
    // not compile. The values differ from the defaults, so a field that is dropped on the way
    // shows up below.
    const CommandReply reply = run(add(QStringLiteral("Tea"), {.time = QTime(16, 5),
                                                               .date = QDate(2001, 3, 20),
                                                               .frequency = FreqMonthly,
                                                               .until = QDate(2001, 12, 20),
                                                               .text = QStringLiteral("Kettle"),
                                                               .sound = m_sound,
                                                               .open = m_document,
                                                               .loop = true,
                                                               .deleteAfterLast = true,
                                                               .enabled = false}));
    QVERIFY2(reply.ok(), qPrintable(reply.message));
    const TAlarmInfo *tea = find(QStringLiteral("Tea"));
    QVERIFY(tea);
    QCOMPARE(valueToTime(tea->AlarmTime), QTime(16, 5));
    QCOMPARE(valueToDate(tea->StartDate), QDate(2001, 3, 20));
    QCOMPARE(tea->Frequency, FreqMonthly);
    // Nothing in the request says so directly: giving an end is what turns Forever off.
    QVERIFY(!tea->Forever);
    QCOMPARE(valueToDate(tea->UntilDate), QDate(2001, 12, 20));
    QCOMPARE(tea->PopupText, QStringLiteral("Kettle"));
    QCOMPARE(tea->SoundFile, m_sound);
    QCOMPARE(tea->ExecFile, m_document);
    QVERIFY(tea->LoopSound);
    // Kept because this repeating reminder has an end and so a last time; without one it would be
    // dropped, as editKeepsTheEditorsRules shows.
    QVERIFY(tea->DeleteAfterLast);
    QVERIFY(!tea->Enabled);
}

void TestReminderCommands::editChangesOnlyWhatItNames()
{
    // A copy, since the edit changes the reminder in the list.
    const TAlarmInfo before = *find(QStringLiteral("Dentist"));
    const CommandReply reply =
        run(edit(QStringLiteral("DENTIST"), {.time = QTime(7, 0), .enabled = false}));
    QVERIFY2(reply.ok(), qPrintable(reply.message));
    QCOMPARE(m_target.saves, 1);
    // Starts from the old state and changes the two named fields, so the comparison fails if the
    // edit touches another one.
    TAlarmInfo expected = before;
    expected.AlarmTime = timeToValue(QTime(7, 0));
    expected.Enabled = false;
    QCOMPARE(*find(QStringLiteral("Dentist")), expected);
}

void TestReminderCommands::editRenamesAndRefilesInOrder()
{
    QVERIFY(run(edit(QStringLiteral("Zebra"), {.description = QStringLiteral("Apple")})).ok());
    QCOMPARE(m_target.list.Count(), 2);
    // The new name sorts before Dentist, so the reminder has to move from index 1 to 0. Changing
    // the description in place would leave the list out of order.
    QCOMPARE(m_target.list.keyAt(0), QStringLiteral("Apple"));
    QCOMPARE(m_target.list.at(0)->Description.text(), QStringLiteral("Apple"));
    // Its own description in another case is no clash.
    QVERIFY(run(edit(QStringLiteral("apple"), {.description = QStringLiteral("APPLE")})).ok());
    QCOMPARE(m_target.list.at(0)->Description.text(), QStringLiteral("APPLE"));
}

void TestReminderCommands::editKeepsTheEditorsRules()
{
    // A repeating reminder without an end keeps no DeleteAfterLast; a Once reminder does.
    QVERIFY(run(edit(QStringLiteral("Dentist"), {.deleteAfterLast = true})).ok());
    // The edit succeeds, but the flag is quietly not kept: a daily reminder without an end has no
    // last time after which it could be deleted.
    QVERIFY(!find(QStringLiteral("Dentist"))->DeleteAfterLast);
    QVERIFY(run(edit(QStringLiteral("Zebra"), {.deleteAfterLast = true})).ok());
    QVERIFY(find(QStringLiteral("Zebra"))->DeleteAfterLast);
    // Taking the sound away leaves LoopSound as it was; --forever takes the end away.
    QVERIFY(run(edit(QStringLiteral("Zebra"), {.sound = m_sound, .loop = true})).ok());
    // An empty path that is given takes the sound away; a field left out would keep it.
    QVERIFY(run(edit(QStringLiteral("Zebra"), {.sound = QString()})).ok());
    QVERIFY(find(QStringLiteral("Zebra"))->LoopSound);
    QVERIFY(run(edit(QStringLiteral("Dentist"), {.until = QDate(2002, 1, 1)})).ok());
    QVERIFY(!find(QStringLiteral("Dentist"))->Forever);
    // The until field has two levels. Left out, it keeps the end as it is; given with no date
    // inside, as here, it takes the end away.
    QVERIFY(run(edit(QStringLiteral("Dentist"), {.until = std::optional<QDate>()})).ok());
    QVERIFY(find(QStringLiteral("Dentist"))->Forever);
}

void TestReminderCommands::removeTakesItOut()
{
    QVERIFY(run(remove(QStringLiteral("zebra"))).ok());
    QCOMPARE(m_target.saves, 1);
    QVERIFY(!find(QStringLiteral("Zebra")));
    QCOMPARE(m_target.list.Count(), 1);
}

namespace {

// A braced list cannot hold a unique_ptr that is to be moved out again, so it holds optional
// copies and the pointers are made here. A null reminder means removal, an empty key means a new
// one, and the tag is what comes back in notMade if the change could not be made.
std::vector<ReminderReplacement>
replacements(std::initializer_list<std::tuple<QString, std::optional<TAlarmInfo>, QString>> list)
{
    std::vector<ReminderReplacement> out;
    for (const auto &[key, after, tag] : list)
        out.push_back({key, after ? std::make_unique<TAlarmInfo>(*after) : nullptr, tag});
    return out;
}

// Keeps the order of the list, so comparing with it checks the sorting as well as the contents.
QStringList descriptionsOf(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.at(i)->Description.text();
    return out;
}

} // namespace

// A sync's changes: removals first, so that a rename can take the description one of them
// frees, all in one save.
void TestReminderCommands::replacementsInOneSave()
{
    QStringList notMade;
    TAlarmInfo renamed = stored(QStringLiteral("Zebra"));
    TAlarmInfo edited = stored(QStringLiteral("Dentist"));
    edited.PopupText = QStringLiteral("new text");
    // Each step needs the one before it: removing Zebra frees that name, Dentist takes it and
    // frees its own, and the new reminder becomes Dentist. In another order a name would still be
    // taken.
    const CommandReply reply =
        replaceReminders(replacements({{QStringLiteral("Zebra"), std::nullopt, QStringLiteral("z")},
                                       {QStringLiteral("Dentist"), renamed, QStringLiteral("d")},
                                       {QString(), edited, QStringLiteral("new")}}),
                         m_target, notMade);
    QVERIFY(reply.ok());
    QCOMPARE(m_target.saves, 1);
    QCOMPARE(notMade, QStringList());
    QCOMPARE(descriptionsOf(m_target.list), (QStringList{"Dentist", "Zebra"}));
    // The new text shows that this is the added reminder and not the old Dentist.
    QCOMPARE(find(QStringLiteral("Dentist"))->PopupText, QStringLiteral("new text"));
    QCOMPARE(find(QStringLiteral("Zebra"))->Frequency, qint32(FreqOnce));
}

// A reminder gone meanwhile, or a description another reminder has: that one is left out (and
// the old version stays), the rest are made.
void TestReminderCommands::replacementsThatCannotBeMade()
{
    QStringList notMade;
    // Differs from Zebra in case only, which is enough for a clash.
    TAlarmInfo taken = stored(QStringLiteral("zebra"));
    TAlarmInfo fine = stored(QStringLiteral("Walk"));
    const TAlarmInfo dentist = *find(QStringLiteral("Dentist"));
    const CommandReply reply =
        replaceReminders(replacements({{QStringLiteral("Gone"), fine, QStringLiteral("gone")},
                                       {QStringLiteral("Dentist"), taken, QStringLiteral("taken")},
                                       {QString(), fine, QStringLiteral("walk")}}),
                         m_target, notMade);
    // The reply is still ok, because it speaks of the save. Whoever calls this must read notMade
    // to learn which changes were left out.
    QVERIFY(reply.ok());
    QCOMPARE(notMade, (QStringList{"gone", "taken"}));
    QCOMPARE(descriptionsOf(m_target.list), (QStringList{"Dentist", "Walk", "Zebra"}));
    // The replacement that failed must not have removed the old version first.
    QVERIFY(*find(QStringLiteral("Dentist")) == dentist);
}

void TestReminderCommands::failedReplacementsAreTakenBack()
{
    m_target.saveError = QStringLiteral("disk full");
    QStringList notMade;
    const TAlarmInfo dentist = *find(QStringLiteral("Dentist"));
    TAlarmInfo edited = dentist;
    edited.PopupText = QStringLiteral("changed");
    // A removal, an edit and a new reminder together, so taking them back has to undo three kinds
    // of change.
    const CommandReply reply = replaceReminders(
        replacements({{QStringLiteral("Zebra"), std::nullopt, QStringLiteral("z")},
                      {QStringLiteral("Dentist"), edited, QStringLiteral("d")},
                      {QString(), stored(QStringLiteral("Walk")), QStringLiteral("w")}}),
        m_target, notMade);
    QVERIFY(!reply.ok());
    QCOMPARE(reply.message, QStringLiteral("disk full"));
    // Announced once for the whole batch, not once for each replacement.
    QCOMPARE(m_target.undone, 1);
    QCOMPARE(descriptionsOf(m_target.list), (QStringList{"Dentist", "Zebra"}));
    QVERIFY(*find(QStringLiteral("Dentist")) == dentist);
}

// A save that fails is a failure, and the list goes back to what it was (whether or not the
// reload after the save already put it back).
void TestReminderCommands::failedSaveIsTakenBack_data()
{
    QTest::addColumn<CommandRequest>("request");
    QTest::newRow("add") << add(QStringLiteral("Tea"));
    QTest::newRow("edit") << edit(QStringLiteral("Dentist"), {.time = QTime(7, 0)});
    // A rename moves the reminder to the front of the list, so undoing it has to restore the place
    // as well as the name.
    QTest::newRow("rename") << edit(QStringLiteral("Zebra"),
                                    {.description = QStringLiteral("Ant")});
    QTest::newRow("remove") << remove(QStringLiteral("Dentist"));
}

void TestReminderCommands::failedSaveIsTakenBack()
{
    QFETCH(CommandRequest, request);
    const QByteArray before = snapshot(m_target.list);
    // The message is expected back unchanged, so it is written here as a user would read it.
    m_target.saveError = QStringLiteral("Kestrin could not save your reminders: disk full.");
    const CommandReply reply = run(request);
    QCOMPARE(reply.status, CommandStatus::Failed);
    QCOMPARE(reply.message, m_target.saveError);
    QCOMPARE(m_target.undone, 1);
    // The fake target does not reload anything after a failed save, so the list can only be right
    // if the command restored it.
    QCOMPARE(snapshot(m_target.list), before);
}

void TestReminderCommands::listAndShow()
{
    const CommandReply list = run({CommandKind::List, {}, {}});
    QVERIFY(list.ok());
    // The cast is needed because QCOMPARE wants the same type on both sides.
    QCOMPARE(list.reminders.size(), size_t(2));
    QCOMPARE(list.reminders[0], *m_target.list.at(0));
    QCOMPARE(list.reminders[1].Description.text(), QStringLiteral("Zebra"));

    // Without a window there is nothing to show, and that is a failure the caller can see, not a
    // silent success.
    QCOMPARE(run({CommandKind::Show, {}, {}}).status, CommandStatus::Failed);
    m_target.hasWindow = true;
    QVERIFY(run({CommandKind::Show, {}, {}}).ok());
    // The first Show had no window and added nothing.
    QCOMPARE(m_target.shown, 1);
    QCOMPARE(m_target.saves, 0);
}

// The bus and the hand-over channel hand in maps: each key checked for its type and form.
void TestReminderCommands::mapFieldsAreChecked_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("error"); // empty: accepted
    // Shows several forms that are accepted: an hour of one digit, and an empty sound or file to
    // open, which means none. "rule" is a known key because the JSON of a list contains it.
    QTest::newRow("every key") << QVariantMap{{"description", "Tea"},  {"time", "7:05"},
                                              {"date", "2027-02-28"},  {"repeat", "annually"},
                                              {"until", "2030-02-28"}, {"text", "Kettle"},
                                              {"sound", ""},           {"open", ""},
                                              {"loop", false},         {"deleteAfterLast", true},
                                              {"enabled", true},       {"rule", "FREQ=YEARLY"}}
                               << QString();
    // Null is how the JSON of a list writes a reminder without an end, so it has to be accepted on
    // the way back.
    QTest::newRow("until null") << QVariantMap{{"until", QVariant::fromValue(nullptr)}}
                                << QString();
    QTest::newRow("until empty") << QVariantMap{{"until", ""}} << QString();
    QTest::newRow("unknown key") << QVariantMap{{"colour", "red"}}
                                 << QStringLiteral("\"colour\" is not a field of a reminder.");
    QTest::newRow("time 24:00") << QVariantMap{{"time", "24:00"}}
                                << QStringLiteral("\"time\" must be a time of day as HH:MM.");
    // A dot in place of the colon is refused, not guessed at.
    QTest::newRow("time 10.30") << QVariantMap{{"time", "10.30"}}
                                << QStringLiteral("\"time\" must be a time of day as HH:MM.");
    QTest::newRow("date 30 February")
        << QVariantMap{{"date", "2027-02-30"}}
        << QStringLiteral("\"date\" must be a date as YYYY-MM-DD, from 1752-09-14 to 9999-12-31.");
    QTest::newRow("date before the pickers")
        << QVariantMap{{"date", "1700-01-01"}}
        << QStringLiteral("\"date\" must be a date as YYYY-MM-DD, from 1752-09-14 to 9999-12-31.");
    QTest::newRow("date in the locale's form")
        << QVariantMap{{"date", "03/15/2027"}}
        << QStringLiteral("\"date\" must be a date as YYYY-MM-DD, from 1752-09-14 to 9999-12-31.");
    QTest::newRow("repeat hourly")
        << QVariantMap{{"repeat", "hourly"}}
        << QStringLiteral("\"repeat\" must be once, daily, weekly, monthly or annually.");
    // A QVariant would convert the text "true" to a bool by itself, so the type has to be checked
    // before the value is read. The next row is the same case for a number where a text belongs.
    QTest::newRow("a flag as text")
        << QVariantMap{{"loop", "true"}} << QStringLiteral("\"loop\" must be true or false.");
    QTest::newRow("a text as number")
        << QVariantMap{{"text", 5}} << QStringLiteral("\"text\" must be a text.");
}

void TestReminderCommands::mapFieldsAreChecked()
{
    QFETCH(QVariantMap, map);
    QFETCH(QString, error);
    QString why;
    const std::optional<ReminderFields> fields = fieldsFromMap(map, why);
    // For an accepted map both are empty, so this also checks that no reason is written when there
    // is no error.
    QCOMPARE(why, error);
    QCOMPARE(fields.has_value(), error.isEmpty());
}

// What --list --json prints: keys in their order, null for no end, the rule; and what it gives
// can be handed back to Add as it is.
void TestReminderCommands::listJsonRoundTrips()
{
    // The quotes in the description check that they are escaped in the JSON and come back whole.
    TAlarmInfo weekly = stored(QStringLiteral("Gym \"A\""), FreqWeekly);
    weekly.Forever = false;
    weekly.UntilDate = dateToValue(QDate(2001, 12, 31));
    const QByteArray json = remindersAsJson({weekly, *find(QStringLiteral("Zebra"))});
    // The order of the keys can be seen only in the raw bytes, since a QJsonObject sorts its keys
    // when it is parsed.
    QVERIFY(json.startsWith("[\n  {\n    \"description\": \"Gym \\\"A\\\"\",\n    \"time\": "
                            "\"08:45\",\n    \"date\": "));
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    QCOMPARE(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    QCOMPARE(first.value("date").toString(), QStringLiteral("2001-04-02"));
    QCOMPARE(first.value("repeat").toString(), QStringLiteral("weekly"));
    QCOMPARE(first.value("until").toString(), QStringLiteral("2001-12-31"));
    // The end is written as a date with the time of the reminder: 2001-12-31 at 08:45 becomes
    // 20011231T084500, so the last day itself still counts.
    QCOMPARE(first.value("rule").toString(), QStringLiteral("FREQ=WEEKLY;UNTIL=20011231T084500"));
    const QJsonObject second = array.at(1).toObject();
    // A key that is not there would be undefined and not null, so this also shows that "until" is
    // written for a reminder without an end.
    QVERIFY(second.value("until").isNull());
    QCOMPARE(second.value("rule").toString(), QString());
    QCOMPARE(second.value("warnings").toArray(), QJsonArray());
    // A reminder that happens once still has the full set of keys, with empty values where there
    // is nothing to say.
    QCOMPARE(second.keys().size(), 13);
    QCOMPARE(remindersAsJson({}), QByteArray("[]\n"));

    QString error;
    const auto fields = fieldsFromMap(first.toVariantMap(), error);
    QVERIFY2(fields, qPrintable(error));
    // Emptied so that the reminder added next is the one at index 0.
    m_target.list.Empty();
    QVERIFY(run({CommandKind::Add, {}, *fields}).ok());
    // Compares the whole reminder, so weekly, the end and the quoted name have to survive the way
    // through JSON and Add.
    QCOMPARE(*m_target.list.at(0), weekly);
}

void TestReminderCommands::requestAndReplyCrossTheChannelWhole()
{
    // Chosen for what is easily lost on the way: seconds in the time, an end that is given as
    // none, and a sound that is given as empty. The last two must not arrive as fields left out,
    // or the edit would keep the old values.
    const CommandRequest request =
        edit(QStringLiteral("Dentist"), {.description = QStringLiteral("Doctor"),
                                         .time = QTime(7, 0, 30),
                                         .until = std::optional<QDate>(),
                                         .sound = QString(),
                                         .enabled = false});
    QString error;
    const auto back = requestFromBytes(requestToBytes(request), error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->kind, CommandKind::Edit);
    QCOMPARE(back->description, QStringLiteral("Dentist"));
    QCOMPARE(back->fields.description, request.fields.description);
    QCOMPARE(back->fields.time, request.fields.time);
    QCOMPARE(back->fields.until, request.fields.until);
    QCOMPARE(back->fields.sound, request.fields.sound);
    QCOMPARE(back->fields.enabled, request.fields.enabled);
    // The other way round, fields that were not given must not arrive as given, or the edit would
    // overwrite them.
    QVERIFY(!back->fields.text && !back->fields.date && !back->fields.loop);
    QVERIFY(!requestFromBytes("{\"command\":\"format\"}", error));
    QVERIFY(!requestFromBytes("not json", error));

    CommandReply reply;
    reply.reminders = {*find(QStringLiteral("Dentist"))};
    // No known frequency has this number. The channel has to carry it as it is, since refusing it
    // would make the whole list unreadable for the sake of one reminder.
    reply.reminders[0].Frequency = 9; // as a damaged file may hold
    const auto replyBack = replyFromBytes(replyToBytes(reply));
    QVERIFY(replyBack && replyBack->ok());
    QCOMPARE(replyBack->reminders, reply.reminders);
    const auto refusal =
        replyFromBytes(replyToBytes(CommandReply::failed(CommandStatus::NotFound, "gone")));
    QVERIFY(refusal);
    QCOMPARE(refusal->status, CommandStatus::NotFound);
    QCOMPARE(refusal->message, QStringLiteral("gone"));
}

void TestReminderCommands::importAddsWhatItCanInOneChange()
{
    const CommandReply reply = run(importing(ThreeEvents));
    QVERIFY2(reply.ok(), qPrintable(reply.message));
    // Gym and Launch. The third event, "dentist", clashes with Dentist although the case differs.
    QCOMPARE(reply.imported, 2);
    QCOMPARE(m_target.saves, 1);
    // The taken description is left out, the program to open too, each said; either is a part
    // of the file not taken.
    QVERIFY(reply.leftOut);
    // One line for each event that was not taken whole, in the order of the file; Gym was taken
    // whole and is not mentioned.
    QCOMPARE(reply.report,
             (QStringList{"dentist: not imported, a reminder with this description is already in "
                          "the list",
                          "Launch: imported, but the file or program it would open (/bin/true) was "
                          "left out"}));
    const TAlarmInfo *gym = find(QStringLiteral("Gym"));
    QVERIFY(gym && gym->schedule && gym->schedule->rule());
    QCOMPARE(repeatRule(*gym), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TH"));
    // The event has two alarms. The one at PT0S is the reminder itself and is no warning; -PT15M
    // gives the 15 minutes.
    QCOMPARE(reminderWarnings(*gym), QList<int>{15});
    QVERIFY(find(QStringLiteral("Launch"))->ExecFile.isEmpty());

    // Asked for, the program to open is taken.
    init();
    const CommandReply taken = run(importing(ThreeEvents, true));
    QCOMPARE(find(QStringLiteral("Launch"))->ExecFile, QStringLiteral("/bin/true"));
    // The line about the program is gone, the one about the taken description remains.
    QCOMPARE(taken.report.size(), 1);
}

// A reminder with a rule of its own: texts change as anywhere, --repeat replaces the rule with a
// plain kind, and its time or dates alone are refused, since the rule would still say otherwise.
void TestReminderCommands::editOfARuleReminder()
{
    QVERIFY(run(importing(ThreeEvents)).ok());
    const TAlarmInfo before = *find(QStringLiteral("Gym"));
    // Kept to check at the end that the reminder is still the same calendar entry after its rule
    // has been replaced.
    const QString uid = before.schedule->uid();

    QVERIFY(run(edit(QStringLiteral("Gym"), {.text = QStringLiteral("Shoes")})).ok());
    QCOMPARE(repeatRule(*find(QStringLiteral("Gym"))), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TH"));

    const TAlarmInfo withText = *find(QStringLiteral("Gym"));
    const int saves = m_target.saves;
    // A time, a start date and an end, each alone. One of them being let through would leave the
    // stored fields and the rule saying different things.
    for (const ReminderFields &when :
         {ReminderFields{.time = QTime(7, 0)}, ReminderFields{.date = QDate(2001, 4, 2)},
          ReminderFields{.until = QDate(2001, 12, 31)}}) {
        const CommandReply refused = run(edit(QStringLiteral("Gym"), when));
        QCOMPARE(refused.status, CommandStatus::InvalidArgument);
        // Only the start is compared. The rule is put into words: MO,TH and the start at 18:00
        // read as "Every Monday and Thursday at 18:00".
        QVERIFY2(refused.message.startsWith(QStringLiteral("\"Gym\" repeats by a rule of its own "
                                                           "(Every Monday and Thursday at 18:00)")),
                 qPrintable(refused.message));
    }
    // Compared with the count before the loop, because the import and the change of text have each
    // saved already.
    QCOMPARE(m_target.saves, saves);
    QCOMPARE(*find(QStringLiteral("Gym")), withText);

    // The same new time that was refused alone is accepted together with a frequency, since that
    // replaces the rule and nothing is left to contradict it.
    QVERIFY(run(edit(QStringLiteral("Gym"), {.time = QTime(7, 0), .frequency = FreqWeekly})).ok());
    const TAlarmInfo *plain = find(QStringLiteral("Gym"));
    QCOMPARE(repeatRule(*plain), QStringLiteral("FREQ=WEEKLY"));
    QCOMPARE(plain->Frequency, FreqWeekly);
    QCOMPARE(plain->AlarmTime, timeToValue(QTime(7, 0)));
    QCOMPARE(plain->schedule->uid(), uid);
    // Only the rule is given up; the warning that came with the import stays.
    QCOMPARE(reminderWarnings(*plain), QList<int>{15});
}

void TestReminderCommands::importRefusals_data()
{
    QTest::addColumn<QByteArray>("calendar");
    QTest::addColumn<QString>("saveError");
    QTest::addColumn<CommandStatus>("status");
    // Not a calendar, so it is refused as a bad argument, whereas the next row is a good calendar
    // whose save fails.
    QTest::newRow("no calendar") << QByteArray("hello") << QString()
                                 << CommandStatus::InvalidArgument;
    QTest::newRow("the save fails")
        << ThreeEvents << QStringLiteral("the disk is full") << CommandStatus::Failed;
}

void TestReminderCommands::importRefusals()
{
    QFETCH(QByteArray, calendar);
    QFETCH(QString, saveError);
    QFETCH(CommandStatus, status);
    m_target.saveError = saveError;
    const QByteArray before = snapshot(m_target.list);
    const CommandReply reply = run(importing(calendar));
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message.isEmpty());
    // Either nothing was added or what was added has been taken out again; the caller sees the
    // same list in both cases.
    QCOMPARE(snapshot(m_target.list), before);
}

void TestReminderCommands::exportReadsBackAsTheSameList()
{
    // Imports with the program to open, so that the export has a rule, a warning and a file to
    // carry.
    QVERIFY(run(importing(ThreeEvents, true)).ok());
    CommandRequest exporting;
    exporting.kind = CommandKind::Export;
    const CommandReply out = run(exporting);
    QVERIFY(out.ok());
    QVERIFY(out.calendar.startsWith("BEGIN:VCALENDAR"));
    const QByteArray before = snapshot(m_target.list);
    // Has to be empty before the import, or the descriptions would be taken and the reminders left
    // out.
    m_target.list.Empty();
    const CommandReply back = run(importing(out.calendar, true));
    // Being ok is not enough, as an import that leaves things out is ok too; leftOut must be
    // false. The true in the call above matters here, because without it the program of Launch
    // would be left out and set it.
    QVERIFY2(back.ok() && !back.leftOut, qPrintable(back.report.join('\n')));
    QCOMPARE(snapshot(m_target.list), before);
}

void TestReminderCommands::rulesAndWarningsCrossTheChannel()
{
    QVERIFY(run(importing(ThreeEvents)).ok());
    // This request is not run, it is only turned into bytes and back; the reminders used further
    // down come from the import before it.
    CommandRequest request = importing(ThreeEvents, true);
    QString error;
    const auto sent = requestFromBytes(requestToBytes(request), error);
    QVERIFY2(sent, qPrintable(error));
    QCOMPARE(sent->kind, CommandKind::Import);
    // The calendar has to arrive byte for byte, including the line ends.
    QCOMPARE(sent->calendar, ThreeEvents);
    QVERIFY(sent->takeFilesToOpen);

    // A real list gives reminders with a rule and warnings. The other fields are then set by hand
    // to values that differ from the defaults, so that one lost on the way is noticed.
    CommandReply reply = run({CommandKind::List, QString(), {}});
    reply.report = {QStringLiteral("a: not imported, why")};
    reply.leftOut = true;
    reply.imported = 3;
    reply.calendar = "BEGIN:VCALENDAR";
    const auto back = replyFromBytes(replyToBytes(reply));
    QVERIFY(back);
    QCOMPARE(remindersAsJson(back->reminders), remindersAsJson(reply.reminders));
    QCOMPARE(back->report, reply.report);
    QVERIFY(back->leftOut);
    QCOMPARE(back->imported, 3);
    QCOMPARE(back->calendar, reply.calendar);
    const QByteArray json = remindersAsJson(back->reminders);
    // Looks at the text itself: the warnings stand in one line within the brackets, and the rule
    // follows them.
    QVERIFY2(json.contains("\"warnings\": [15],\n    \"rule\": \"FREQ=WEEKLY;BYDAY=MO,TH\""),
             json.constData());
    // Dentist has no rule of its own; FREQ=DAILY is made from its plain frequency.
    QVERIFY(json.contains("\"warnings\": [],\n    \"rule\": \"FREQ=DAILY\""));
}

// No GUI application is needed, since the window for Show is played by the fake target.
QTEST_GUILESS_MAIN(TestReminderCommands)
#include "tst_remindercommands.moc"
