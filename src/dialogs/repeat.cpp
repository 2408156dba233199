// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/repeat.h"

#include "calendar/projection.h"
#include "calendar/ruletext.h"
#include "desktop/prompter.h"
#include "store/alarminfo.h"
#include "widgets/fitscreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace kestrin {

namespace {

// The order is shared by three things that must change together: the entries of cbxUnit, these
// constants and RecurrenceRule::Frequency, since rule() and showRule() cast the combo box index to
// a frequency and back.
enum Unit
{
    Days,
    Weeks,
    Months,
    Years,
};

// In the order buildControls() adds them to the stack. Years have no page of their own but use
// MonthPage with the month row shown.
enum Page
{
    DayPage,
    WeekPage,
    MonthPage,
};

// Index 0 is Monday, while QDate::dayOfWeek() and RuleWeekday count Monday as 1; hence the - 1 and
// + 1 where the two meet.
constexpr const char *WeekdayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
constexpr const char *MonthNames[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
// The places the window offers, and the BYDAY place each stands for.
constexpr const char *PlaceNames[5] = {"first", "second", "third", "fourth", "last"};
// Goes in step with PlaceNames, so position 4, "last", stands for -1.
constexpr int Places[5] = {1, 2, 3, 4, -1};

// The position of a place in Places, or -1 when the window has no entry for it: 2 gives 1, -1
// gives 4, while 5, -2 and 0 (no place at all) give -1. showable() uses that to turn a rule down.
int placeIndex(int place)
{
    const int *at = std::find(std::begin(Places), std::end(Places), place);
    return at == std::end(Places) ? -1 : int(at - std::begin(Places));
}

// Whether the controls can show the rule as it is: what they build, they can show.
bool showable(const RecurrenceRule &r)
{
    const bool plainDays = std::all_of(r.byDay.begin(), r.byDay.end(),
                                       [](const RuleWeekday &d) { return d.place == 0; });
    // At most one way to name the day: 15 or -1 as the day of the month, or one weekday with a
    // place from the list. Refused are -2, two days, a weekday without a place, and both kinds
    // together. Neither given is accepted, as showRule() then takes the starting date's day.
    const auto oneDayInMonth = [&] {
        if (!r.byMonthDay.isEmpty() && !r.byDay.isEmpty())
            return false;
        if (r.byMonthDay.size() == 1)
            return r.byMonthDay.front() > 0 || r.byMonthDay.front() == -1;
        if (r.byDay.size() == 1)
            return placeIndex(r.byDay.front().place) >= 0;
        return r.byMonthDay.isEmpty() && r.byDay.isEmpty();
    };
    // The window has no control for the start of the week, and it only matters when weeks are
    // skipped: every 2 weeks on Monday and Sunday pairs a Monday with the Sunday six days later
    // or, for weeks starting on Sunday, with the one a day before.
    if (r.weekStart != Qt::Monday && r.frequency == RecurrenceRule::Weekly && r.interval > 1)
        return false;
    switch (r.frequency) {
    case RecurrenceRule::Daily:
        return r.byDay.isEmpty() && r.byMonthDay.isEmpty() && r.byMonth.isEmpty();
    case RecurrenceRule::Weekly:
        return plainDays && r.byMonthDay.isEmpty() && r.byMonth.isEmpty();
    case RecurrenceRule::Monthly:
        return r.byMonth.isEmpty() && oneDayInMonth();
    case RecurrenceRule::Yearly:
        // Places count in the year without a month to count them in.
        return r.byMonth.size() <= 1 && oneDayInMonth() &&
               (!r.byMonth.isEmpty() || r.byDay.isEmpty());
    }
    return false;
}

} // namespace

TfrmRepeat::TfrmRepeat(Prompter &prompter, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("frmRepeat"));
    setWindowTitle(QStringLiteral("Repeat"));
    setModal(true);
    buildControls();
    // Laid out once at its largest (a note of two lines above), then fixed, as the editor is: a
    // screen too small for it gets it scrolling, every control as it was.
    auto *body = findChild<QWidget *>(QStringLiteral("body"));
    lblNote->setText(QStringLiteral("\n"));
    body->adjustSize();
    setFixedSize(body->size());
    lblNote->clear();
    fitToScreen(this);
}

// Creates the controls, then the layout of the whole, and connects the signals last. Setting
// ranges, entries and first values already emits signals, and changed() reads controls from all
// parts of the window, so an earlier connection would run it on controls not made yet.
void TfrmRepeat::buildControls()
{
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto buddy = [](QLabel *label, QWidget *w) {
        label->setBuddy(w);
        return label;
    };

    // --- how often ---------------------------------------------------------------------------
    spnInterval = named(new QSpinBox(this), "spnInterval");
    spnInterval->setRange(1, 999);
    spnInterval->setAccessibleName(QStringLiteral("Repeat every"));
    cbxUnit = named(new QComboBox(this), "cbxUnit");
    cbxUnit->addItems({QStringLiteral("day(s)"), QStringLiteral("week(s)"),
                       QStringLiteral("month(s)"), QStringLiteral("year(s)")});
    cbxUnit->setAccessibleName(QStringLiteral("Repeat unit"));
    auto *everyRow = new QHBoxLayout;
    everyRow->addWidget(buddy(new QLabel(QStringLiteral("Repeat &every"), this), spnInterval));
    everyRow->addWidget(spnInterval);
    everyRow->addWidget(cbxUnit);
    everyRow->addStretch();

    // --- on which days: a page for each unit -------------------------------------------------
    pages = named(new QStackedWidget(this), "pages");
    pages->addWidget(new QWidget(pages)); // days: nothing more to choose

    auto *weekPage = new QGroupBox(QStringLiteral("On"), pages);
    weekPage->setObjectName(QStringLiteral("grpWeekdays"));
    auto *weekGrid = new QGridLayout(weekPage);
    for (int d = 0; d < 7; ++d) {
        cbxDays[d] = new QCheckBox(QLatin1String(WeekdayNames[d]).left(3), weekPage);
        cbxDays[d]->setObjectName(QStringLiteral("cbxDay%1").arg(d + 1));
        cbxDays[d]->setAccessibleName(QLatin1String(WeekdayNames[d]));
        weekGrid->addWidget(cbxDays[d], d / 4, d % 4);
    }
    pages->addWidget(weekPage);

    auto *monthPage = new QGroupBox(QStringLiteral("On"), pages);
    monthPage->setObjectName(QStringLiteral("grpMonthDay"));
    auto *monthGrid = new QGridLayout(monthPage);
    // Radio buttons exclude each other among those with the same parent, so these three need
    // monthPage as theirs, apart from the three in the Ends box.
    rbtnOnDay = named(new QRadioButton(QStringLiteral("&Day"), monthPage), "rbtnOnDay");
    spnDay = named(new QSpinBox(monthPage), "spnDay");
    spnDay->setRange(1, 31);
    spnDay->setAccessibleName(QStringLiteral("Day of the month"));
    rbtnOnThe = named(new QRadioButton(QStringLiteral("T&he"), monthPage), "rbtnOnThe");
    cbxPlace = named(new QComboBox(monthPage), "cbxPlace");
    for (const char *p : PlaceNames)
        cbxPlace->addItem(QLatin1String(p));
    cbxPlace->setAccessibleName(QStringLiteral("Which weekday of the month"));
    cbxWeekday = named(new QComboBox(monthPage), "cbxWeekday");
    for (const char *w : WeekdayNames)
        cbxWeekday->addItem(QLatin1String(w));
    cbxWeekday->setAccessibleName(QStringLiteral("Weekday"));
    rbtnLastDay = named(new QRadioButton(QStringLiteral("The &last day of the month"), monthPage),
                        "rbtnLastDay");
    lblMonth = named(new QLabel(QStringLiteral("I&n"), monthPage), "lblMonth");
    cbxMonth = named(new QComboBox(monthPage), "cbxMonth");
    for (const char *m : MonthNames)
        cbxMonth->addItem(QLatin1String(m));
    cbxMonth->setAccessibleName(QStringLiteral("Month"));
    lblMonth->setBuddy(cbxMonth);
    monthGrid->addWidget(rbtnOnDay, 0, 0);
    monthGrid->addWidget(spnDay, 0, 1);
    monthGrid->addWidget(rbtnOnThe, 1, 0);
    monthGrid->addWidget(cbxPlace, 1, 1);
    monthGrid->addWidget(cbxWeekday, 1, 2);
    monthGrid->addWidget(rbtnLastDay, 2, 0, 1, 3);
    monthGrid->addWidget(lblMonth, 3, 0);
    monthGrid->addWidget(cbxMonth, 3, 1, 1, 2);
    pages->addWidget(monthPage);

    // --- at what times -----------------------------------------------------------------------
    edtTimes = named(new QLineEdit(this), "edtTimes");
    edtTimes->setAccessibleName(QStringLiteral("At times"));
    edtTimes->setAccessibleDescription(
        QStringLiteral("Times of day as HH:MM, separated by commas"));
    edtTimes->setPlaceholderText(QStringLiteral("09:00, 13:00"));
    auto *timesRow = new QHBoxLayout;
    timesRow->addWidget(buddy(new QLabel(QStringLiteral("At &times:"), this), edtTimes));
    timesRow->addWidget(edtTimes, 1);

    // --- until when --------------------------------------------------------------------------
    auto *ends = new QGroupBox(QStringLiteral("Ends"), this);
    ends->setObjectName(QStringLiteral("grpEnds"));
    rbtnNever = named(new QRadioButton(QStringLiteral("Ne&ver"), ends), "rbtnNever");
    rbtnEndOn = named(new QRadioButton(QStringLiteral("&On"), ends), "rbtnEndOn");
    dteEnd = named(new QDateEdit(ends), "dteEnd");
    dteEnd->setCalendarPopup(true);
    dteEnd->setDisplayFormat(locale().dateFormat(QLocale::LongFormat));
    dteEnd->setAccessibleName(QStringLiteral("Last day"));
    rbtnEndAfter = named(new QRadioButton(QStringLiteral("A&fter"), ends), "rbtnEndAfter");
    spnCount = named(new QSpinBox(ends), "spnCount");
    spnCount->setRange(1, 9999);
    spnCount->setSuffix(QStringLiteral(" times"));
    spnCount->setAccessibleName(QStringLiteral("Number of times"));
    auto *endGrid = new QGridLayout(ends);
    endGrid->addWidget(rbtnNever, 0, 0);
    endGrid->addWidget(rbtnEndOn, 1, 0);
    endGrid->addWidget(dteEnd, 1, 1);
    endGrid->addWidget(rbtnEndAfter, 2, 0);
    endGrid->addWidget(spnCount, 2, 1);
    endGrid->setColumnStretch(2, 1);

    // --- warnings ----------------------------------------------------------------------------
    auto *warn = new QGroupBox(QStringLiteral("Warn me before"), this);
    warn->setObjectName(QStringLiteral("grpWarnings"));
    lstWarnings = named(new QListWidget(warn), "lstWarnings");
    lstWarnings->setAccessibleName(QStringLiteral("Warnings"));
    lstWarnings->setAccessibleDescription(
        QStringLiteral("A popup comes this long before the reminder"));
    lstWarnings->setMaximumHeight(4 * fontMetrics().height() + 8);
    spnWarn = named(new QSpinBox(warn), "spnWarn");
    spnWarn->setRange(1, 999);
    spnWarn->setValue(15);
    spnWarn->setAccessibleName(QStringLiteral("Warning time"));
    cbxWarnUnit = named(new QComboBox(warn), "cbxWarnUnit");
    cbxWarnUnit->addItems(
        {QStringLiteral("minutes"), QStringLiteral("hours"), QStringLiteral("days")});
    cbxWarnUnit->setAccessibleName(QStringLiteral("Warning unit"));
    btnAddWarning = named(new QPushButton(QStringLiteral("&Add"), warn), "btnAddWarning");
    btnAddWarning->setAutoDefault(false);
    btnRemoveWarning = named(new QPushButton(QStringLiteral("&Remove"), warn), "btnRemoveWarning");
    btnRemoveWarning->setAutoDefault(false);
    auto *warnRow = new QHBoxLayout;
    warnRow->addWidget(spnWarn);
    warnRow->addWidget(cbxWarnUnit);
    warnRow->addWidget(btnAddWarning);
    warnRow->addWidget(btnRemoveWarning);
    warnRow->addStretch();
    auto *warnLayout = new QVBoxLayout(warn);
    warnLayout->addWidget(lstWarnings);
    warnLayout->addLayout(warnRow);

    // --- what it says --------------------------------------------------------------------------
    lblNote = named(new QLabel(this), "lblNote");
    lblNote->setAccessibleName(QStringLiteral("Note"));
    lblNote->setWordWrap(true);
    lblSummary = named(new QLabel(this), "lblSummary");
    lblSummary->setWordWrap(true);
    lblSummary->setFrameShape(QFrame::StyledPanel);
    lblSummary->setMinimumHeight(2 * fontMetrics().height() + 8);
    QFont bold = lblSummary->font();
    bold.setBold(true);
    lblSummary->setFont(bold);
    lblSummary->setAccessibleName(QStringLiteral("Repeat summary"));
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblSummary->setFocusPolicy(Qt::TabFocus);

    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    // The controls are laid out on a page of their own that the window holds at its size, so
    // that a screen too small for the window can give that page a scroll area.
    auto *body = named(new QWidget(this), "body");
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(lblNote);
    layout->addLayout(everyRow);
    layout->addWidget(pages);
    layout->addLayout(timesRow);
    layout->addWidget(ends);
    layout->addWidget(warn);
    layout->addWidget(lblSummary);
    layout->addLayout(buttons);
    body->setMinimumWidth(400);

    connect(cbxUnit, &QComboBox::currentIndexChanged, this, [this] { unitChanged(); });
    const auto onChange = [this] {
        changed();
    };
    connect(spnInterval, &QSpinBox::valueChanged, this, onChange);
    for (QCheckBox *box : cbxDays)
        connect(box, &QCheckBox::toggled, this, onChange);
    for (QRadioButton *r : {rbtnOnDay, rbtnOnThe, rbtnLastDay, rbtnNever, rbtnEndOn, rbtnEndAfter})
        connect(r, &QRadioButton::toggled, this, onChange);
    connect(spnDay, &QSpinBox::valueChanged, this, onChange);
    connect(spnCount, &QSpinBox::valueChanged, this, onChange);
    for (QComboBox *c : {cbxPlace, cbxWeekday, cbxMonth})
        connect(c, &QComboBox::currentIndexChanged, this, onChange);
    connect(dteEnd, &QDateEdit::dateChanged, this, onChange);
    connect(edtTimes, &QLineEdit::textChanged, this, onChange);
    // Neither of these leads to changed(): warnings are no part of the rule, so a rule made
    // elsewhere survives a change to them.
    connect(btnAddWarning, &QPushButton::clicked, this, [this] { addWarning(); });
    connect(btnRemoveWarning, &QPushButton::clicked, this, [this] { removeWarning(); });
    connect(lstWarnings, &QListWidget::currentRowChanged, this,
            [this](int row) { btnRemoveWarning->setEnabled(row >= 0); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    btnRemoveWarning->setEnabled(false);
}

// Fills the window from either a rule or, without one, a plain frequency with its end. A rule the
// controls cannot show in full goes into m_foreign as well; the controls then show as much of it
// as they can, and rule() hands it back unchanged until the user changes one of the repeat
// controls.
void TfrmRepeat::setRepeat(const std::optional<RecurrenceRule> &rule, qint32 frequency,
                           bool endless, const QDate &until, const QDate &start, const QTime &time,
                           const QList<int> &warnings)
{
    m_start = start;
    m_time = QTime(time.hour(), time.minute(), time.second());
    m_foreign.reset();
    RecurrenceRule shown;
    if (rule) {
        shown = *rule;
        if (!showable(*rule)) {
            m_foreign = rule;
            lblNote->setText(QStringLiteral("This repeat was made elsewhere, and this window "
                                            "cannot show all of it: %1. It stays as it is "
                                            "unless you change it here.")
                                 .arg(ruleInWords(*rule, WallTime(start, m_time))));
        }
    } else {
        // The plain kind as a rule, to start from; Once starts as every week from its day.
        switch (frequency) {
        case FreqDaily:
            shown.frequency = RecurrenceRule::Daily;
            break;
        case FreqMonthly:
            shown.frequency = RecurrenceRule::Monthly;
            break;
        case FreqAnnually:
            shown.frequency = RecurrenceRule::Yearly;
            break;
        default:
            shown.frequency = RecurrenceRule::Weekly;
            break;
        }
        // The end of the last day, so that an occurrence at any time on that day still counts.
        // Once has no end to take over, whatever until holds.
        if (frequency != FreqOnce && !endless && until.isValid())
            shown.until = WallTime(until, QTime(23, 59, 59));
    }
    // The setters below emit signals as a user's edits do. Without the flag each would run
    // changed() on half filled controls, and the first would discard m_foreign. changed() is
    // called once by hand afterwards, with no control as its sender, so the foreign rule stays.
    m_filling = true;
    showRule(shown);
    setWarnings(warnings);
    m_filling = false;
    changed();
    // What a person changes first replaces a rule made elsewhere; filling it in is no change.
}

// Puts values derived from the starting date into the day controls first and then lays the rule's
// own over them, so a page the rule does not use still offers something sensible when the user
// switches to it.
void TfrmRepeat::showRule(const RecurrenceRule &r)
{
    const int weekday = m_start.isValid() ? m_start.dayOfWeek() : Qt::Monday;
    spnInterval->setValue(r.interval);
    cbxUnit->setCurrentIndex(int(r.frequency));
    for (int d = 0; d < 7; ++d)
        cbxDays[d]->setChecked(false);
    bool anyDay = false;
    // Only weekdays without a place belong to the week page; one with a place, like the second
    // Tuesday, is handled with the month controls below.
    for (const RuleWeekday &d : r.byDay)
        if (d.place == 0) {
            cbxDays[d.weekday - 1]->setChecked(true);
            anyDay = true;
        }
    // A weekly rule without days means the weekday it starts on, and rule() refuses an empty
    // choice.
    if (!anyDay)
        cbxDays[weekday - 1]->setChecked(true);

    spnDay->setValue(m_start.isValid() ? m_start.day() : 1);
    cbxWeekday->setCurrentIndex(weekday - 1);
    // Day 1 to 7 is the first of its weekday, 8 to 14 the second, and so on: day 17 gives 16 / 7 =
    // 2, "third". Days 29 to 31 give 4, which is the entry "last".
    cbxPlace->setCurrentIndex(m_start.isValid() ? std::min(4, (m_start.day() - 1) / 7) : 0);
    cbxMonth->setCurrentIndex((m_start.isValid() ? m_start.month() : 1) - 1);
    rbtnOnDay->setChecked(true);
    // The first entry is all these controls can hold; a rule with more has been kept in m_foreign
    // by setRepeat().
    if (!r.byMonthDay.isEmpty()) {
        if (r.byMonthDay.front() == -1)
            rbtnLastDay->setChecked(true);
        else if (r.byMonthDay.front() > 0)
            spnDay->setValue(r.byMonthDay.front());
    } else if (!r.byDay.isEmpty() && r.byDay.front().place != 0 &&
               r.frequency >= RecurrenceRule::Monthly) {
        rbtnOnThe->setChecked(true);
        // A place missing from the list gives -1 and is shown as "first".
        cbxPlace->setCurrentIndex(std::max(0, placeIndex(r.byDay.front().place)));
        cbxWeekday->setCurrentIndex(r.byDay.front().weekday - 1);
    }
    if (!r.byMonth.isEmpty())
        cbxMonth->setCurrentIndex(r.byMonth.front() - 1);

    QStringList times;
    // A rule with one time carries neither hours nor minutes and takes the reminder's own time.
    // Otherwise each hour is paired with each minute: hours 8 and 20 with minutes 0 and 30 give
    // 08:00, 08:30, 20:00 and 20:30. Where only one of the lists is given, the reminder's time
    // fills in the other.
    if (r.byHour.isEmpty() && r.byMinute.isEmpty()) {
        times << m_time.toString(QStringLiteral("HH:mm"));
    } else {
        const QList<int> hours = r.byHour.isEmpty() ? QList<int>{m_time.hour()} : r.byHour;
        const QList<int> minutes = r.byMinute.isEmpty() ? QList<int>{m_time.minute()} : r.byMinute;
        for (int h : hours)
            for (int m : minutes)
                times << QTime(h, m).toString(QStringLiteral("HH:mm"));
    }
    edtTimes->setText(times.join(QStringLiteral(", ")));

    // Without an end in the rule, one month after the start and 10 times are only suggestions;
    // they count once the user picks their radio button.
    dteEnd->setDate(r.until.isValid() ? r.until.date()
                                      : (m_start.isValid() ? m_start.addMonths(1) : QDate()));
    spnCount->setValue(r.count > 0 ? r.count : 10);
    if (r.count > 0)
        rbtnEndAfter->setChecked(true);
    else if (r.until.isValid())
        rbtnEndOn->setChecked(true);
    else
        rbtnNever->setChecked(true);
    // Called outright, because cbxUnit emits nothing when its index stays the same, and page and
    // month row would not be set.
    unitChanged();
}

// Months and years share a page, and only years show the month row. changed() comes last, as the
// rule it builds depends on the unit.
void TfrmRepeat::unitChanged()
{
    const int unit = cbxUnit->currentIndex();
    pages->setCurrentIndex(unit == Days ? DayPage : unit == Weeks ? WeekPage : MonthPage);
    const bool yearly = unit == Years;
    lblMonth->setVisible(yearly);
    cbxMonth->setVisible(yearly);
    changed();
}

// Splits at commas, semicolons and white space, so "13:00; 9:00 9:00" gives 09:00 and 13:00:
// sorted, without duplicates. One bad item fails the whole list. A returned list holds at least
// one time, which firstTime() relies on, and problem may be null when the reason is not needed.
std::optional<QList<QTime>> TfrmRepeat::times(QString *problem) const
{
    QList<QTime> out;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &item : edtTimes->text().split(separators, Qt::SkipEmptyParts)) {
        QTime t = QTime::fromString(item, QStringLiteral("H:mm"));
        // Seconds are accepted for a single time; rule() refuses them when there are several.
        if (!t.isValid())
            t = QTime::fromString(item, QStringLiteral("H:mm:ss"));
        if (!t.isValid()) {
            if (problem)
                *problem = QStringLiteral("\"%1\" is not a time of day. Please write the times as "
                                          "HH:MM, separated by commas.")
                               .arg(item);
            return std::nullopt;
        }
        if (!out.contains(t))
            out << t;
    }
    if (out.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("Please give at least one time of day.");
        return std::nullopt;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Builds the rule from the controls, or gives nullopt with the reason in problem. A foreign rule
// goes out before any control is read, as they show only part of it.
std::optional<RecurrenceRule> TfrmRepeat::rule(QString *problem) const
{
    if (m_foreign)
        return m_foreign;
    const auto fail = [problem](const QString &why) -> std::optional<RecurrenceRule> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    RecurrenceRule r;
    r.frequency = RecurrenceRule::Frequency(cbxUnit->currentIndex());
    r.interval = spnInterval->value();
    switch (cbxUnit->currentIndex()) {
    case Weeks:
        for (int d = 0; d < 7; ++d)
            if (cbxDays[d]->isChecked())
                r.byDay << RuleWeekday{0, d + 1};
        if (r.byDay.isEmpty())
            return fail(QStringLiteral("Please choose at least one day of the week."));
        break;
    case Months:
    case Years:
        if (rbtnOnThe->isChecked())
            r.byDay << RuleWeekday{Places[cbxPlace->currentIndex()],
                                   cbxWeekday->currentIndex() + 1};
        else if (rbtnLastDay->isChecked())
            r.byMonthDay << -1;
        else
            r.byMonthDay << spnDay->value();
        // A month is always set for years, so a place such as the second Tuesday counts within
        // that month.
        if (cbxUnit->currentIndex() == Years)
            r.byMonth << cbxMonth->currentIndex() + 1;
        break;
    default:
        break;
    }

    QString why;
    const std::optional<QList<QTime>> at = times(&why);
    if (!at)
        return fail(why);
    // A single time stays out of the rule and is given by firstTime() instead.
    if (at->size() > 1) {
        // The times are distinct, so their number equals hours times minutes only if no pairing is
        // missing. 09:00 and 13:00 give 2 * 1 = 2 and pass; 09:00 and 13:30 give 2 * 2 = 4 against
        // 2 times and are refused. The sets also leave the hours and minutes sorted.
        std::set<int> hours, minutes;
        for (const QTime &t : *at) {
            hours.insert(t.hour());
            minutes.insert(t.minute());
        }
        // The times are every hour named at every minute named: 08:00, 08:30, 20:00 and 20:30,
        // but not 09:00 and 13:30.
        if (hours.size() * minutes.size() != size_t(at->size()) ||
            std::any_of(at->begin(), at->end(), [](const QTime &t) { return t.second() != 0; }))
            return fail(QStringLiteral("These times cannot be kept together: each hour needs the "
                                       "same minutes (09:00 and 13:30 cannot be one repeat). "
                                       "Please make them two reminders."));
        r.byHour = QList<int>(hours.begin(), hours.end());
        r.byMinute = QList<int>(minutes.begin(), minutes.end());
    }

    if (rbtnEndOn->isChecked())
        r.until = WallTime(dteEnd->date(), QTime(23, 59, 59));
    else if (rbtnEndAfter->isChecked())
        r.count = spnCount->value();
    // Sorted and read as the rest of the program reads rules.
    const auto parsed = RecurrenceRule::parse(r.toString(), &why);
    // A rule the parser does not accept is refused here with the parser's reason, and what is
    // returned is the parsed form, not r.
    if (!parsed)
        return fail(why);
    return parsed->rule;
}

// The earliest time, as times() sorts its list. The reminder's own time stands in for a foreign
// rule, whose times stay as they are, and for a field that cannot be read.
QTime TfrmRepeat::firstTime() const
{
    const std::optional<QList<QTime>> at = m_foreign ? std::nullopt : times(nullptr);
    return at ? at->front() : m_time;
}

QList<int> TfrmRepeat::warnings() const
{
    return m_warnings;
}

QString TfrmRepeat::summary() const
{
    return lblSummary->text();
}

// Drops a foreign rule if a control caused the change, enables the controls that go with the
// chosen radio buttons, and renews the summary, which holds the rule in words or the reason why
// there is none.
void TfrmRepeat::changed()
{
    if (m_filling)
        return;
    // The control whose signal is being handled, or null when setRepeat() calls directly.
    const QObject *from = sender();
    // A change by a person replaces a rule made elsewhere.
    if (m_foreign && from && from != this) {
        // Has to happen before rule() below, which would otherwise return the old rule. From here
        // on the controls alone make up the rule, without the parts they could not show.
        m_foreign.reset();
        lblNote->clear();
    }
    spnDay->setEnabled(rbtnOnDay->isChecked());
    cbxPlace->setEnabled(rbtnOnThe->isChecked());
    cbxWeekday->setEnabled(rbtnOnThe->isChecked());
    dteEnd->setEnabled(rbtnEndOn->isChecked());
    spnCount->setEnabled(rbtnEndAfter->isChecked());

    QString problem;
    const std::optional<RecurrenceRule> r = rule(&problem);
    QString text;
    if (!r) {
        text = problem;
    } else {
        // The same test as in btnOKClick(), so the summary already says when OK would be refused.
        const WallTime first = firstOwnOccurrence(*r, m_start, firstTime());
        text = first.isValid() ? ruleInWords(*r, first)
                               : QStringLiteral("This repeat has no day on or after %1.")
                                     .arg(dateInWords(m_start));
    }
    lblSummary->setText(text);
    lblSummary->setAccessibleDescription(text);
}

// Keeps m_warnings ascending and without duplicates, and the list's rows in the same order, so
// that a row number is also an index into m_warnings; addWarning() and removeWarning() depend on
// it. For 60, 15, 15 the rows are 15 and 60.
void TfrmRepeat::setWarnings(const QList<int> &warnings)
{
    m_warnings = warnings;
    std::sort(m_warnings.begin(), m_warnings.end());
    m_warnings.erase(std::unique(m_warnings.begin(), m_warnings.end()), m_warnings.end());
    lstWarnings->clear();
    for (int w : std::as_const(m_warnings))
        lstWarnings->addItem(minutesInWords(w) + QStringLiteral(" before"));
    btnRemoveWarning->setEnabled(false);
    // addWarning() does not test the number of warnings itself; it relies on this button being
    // disabled when the list is full.
    btnAddWarning->setEnabled(m_warnings.size() < MaxWarnings);
}

void TfrmRepeat::addWarning()
{
    static constexpr int unitMinutes[3] = {1, 60, 24 * 60};
    // 3 days become 3 * 1440 = 4320 minutes. The clamp keeps an index of -1, a combo box with no
    // choice, inside the table.
    const int minutes =
        spnWarn->value() * unitMinutes[std::clamp(cbxWarnUnit->currentIndex(), 0, 2)];
    if (minutes > MaxWarningMinutes) {
        m_prompter.message(this, QStringLiteral("A warning comes at most four weeks before its "
                                                "reminder."));
        return;
    }
    QList<int> next = m_warnings;
    next << minutes;
    setWarnings(next);
    // Looked up again, because sorting decides the row. A warning that was already there is not
    // added twice but selected.
    lstWarnings->setCurrentRow(int(m_warnings.indexOf(minutes)));
}

void TfrmRepeat::removeWarning()
{
    const int row = lstWarnings->currentRow();
    if (row < 0 || row >= m_warnings.size())
        return;
    QList<int> next = m_warnings;
    next.removeAt(row);
    setWarnings(next);
}

// Closes only with a rule that can be built and has a first day; otherwise it tells why and stays
// open. An end date before the starting date is such a case. Nothing is stored here: rule(),
// firstTime() and warnings() give the result after accept().
void TfrmRepeat::btnOKClick()
{
    QString problem;
    const std::optional<RecurrenceRule> r = rule(&problem);
    if (!r) {
        m_prompter.message(this, problem);
        return;
    }
    if (!firstOwnOccurrence(*r, m_start, firstTime()).isValid()) {
        m_prompter.message(this, QStringLiteral("This repeat has no day on or after the "
                                                "starting date, %1. Please choose a later end.")
                                     .arg(dateInWords(m_start)));
        return;
    }
    accept();
}

} // namespace kestrin
