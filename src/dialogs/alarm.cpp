// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/alarm.h"

#include "calendar/projection.h"
#include "calendar/reschedule.h"
#include "calendar/ruletext.h"
#include "calendar/schedule.h"
#include "desktop/prompter.h"
#include "dialogs/repeat.h"
#include "store/alarminfo.h"
#include "widgets/appicon.h"
#include "widgets/designfont.h"
#include "widgets/fitscreen.h"
#include "widgets/fitting.h"
#include "widgets/overbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>

namespace kestrin {

namespace {

// The frequency list's items are a fixed 16 pixels high.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the height is fixed; the width still comes from the item's text and the style.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 16);
    }
};

// The locale's long time format without its time zone, which a time of day does not have.
QString timeOfDayFormat(const QLocale &locale)
{
    // Drops each t outside quotes and trims what is left: "HH:mm:ss t" becomes "HH:mm:ss". A t
    // inside quotes is literal text and stays. The quote marks are copied too, so the result is
    // still a valid format, and a doubled quote flips the flag twice and so changes nothing.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

QIcon pictureOr(const QString &themeName, QStyle::StandardPixmap fallback, const QStyle *style)
{
    // Unlike shipped(), this falls back on the widget style's standard picture, not on one of the
    // program's own files.
    const QIcon themed = glyph(themeName, QString());
    return themed.isNull() ? style->standardIcon(fallback) : themed;
}

// A button glyph: the desktop theme's, else the one the program ships.
QIcon shipped(const char *themeName, const char *ownName)
{
    // With ownName "open" the fallback is the resource :/glyphs/open.svg.
    return glyph(QLatin1String(themeName),
                 QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(ownName)));
}

} // namespace

TimePickerEdit::TimePickerEdit(QWidget *parent) : QTimeEdit(parent)
{
    // timeChanged also fires when code calls setTime. It is passed on as userTimeChanged only
    // while m_userDepth is above zero, that is, while stepBy() or an input event is being handled.
    connect(this, &QTimeEdit::timeChanged, this, [this](QTime t) {
        if (m_userDepth > 0)
            emit userTimeChanged(t);
    });
}

// Arrow buttons, their auto-repeat, the wheel and the Up and Down keys all step through here.
void TimePickerEdit::stepBy(int steps)
{
    // Needed besides event(): the auto-repeat of a held arrow button is driven by a timer event,
    // which event() does not count as input.
    ++m_userDepth;
    QTimeEdit::stepBy(steps);
    --m_userDepth;
}

// Marks the time during which an input event is handled as the user's. m_userDepth is a counter
// and not a flag because the calls nest: a wheel turn raises it to 1 here, stepBy() to 2 and back
// to 1, and the change is still known as the user's until this returns it to 0.
bool TimePickerEdit::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::FocusOut: { // typed text is committed when the focus leaves
        ++m_userDepth;
        const bool handled = QTimeEdit::event(e);
        --m_userDepth;
        return handled;
    }
    default:
        return QTimeEdit::event(e);
    }
}

// The order matters: buildControls() creates the controls, FormCreate() fills the frequency list
// among them, and fitToScreen() then works on the final size. The prompter is kept by reference
// and must outlive the dialog.
TfrmAlarm::TfrmAlarm(Prompter &prompter, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("frmAlarm"));
    setWindowTitle(QStringLiteral("Reminder Settings"));
    // With its weight set, so that a control inside a bold group box keeps the plain one.
    setFont(designPointFont(QStringLiteral("Arial"), 8));
    setFixedSize(359, 443);
    // Held as a function object, so the choice of a file can be replaced without touching the
    // browse buttons' handlers. No value means that the user cancelled.
    m_openFile = [](QWidget *owner, const QString &title,
                    const QString &filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(owner, title, QString(), filter, nullptr,
                                                          QFileDialog::ReadOnly);
        if (path.isEmpty())
            return std::nullopt;
        // Made absolute, so the stored path does not depend on the program's current folder.
        return QFileInfo(path).absoluteFilePath();
    };
    buildControls();
    FormCreate();
    fitToScreen(this);
}

TfrmAlarm::~TfrmAlarm() = default;

// Creates and places the controls at fixed design positions, lets fitToFont() correct these for
// the fonts really in use, then sets the tab order and connects the signals. It fills in no
// reminder; setReminder() does that.
void TfrmAlarm::buildControls()
{
    const QFont labelFont = designPointFont(QStringLiteral("Verdana"), 8, true);
    const QFont groupFont = designPointFont(QStringLiteral("Arial"), 8, true);

    // Returns the pointer with its own type, so that creating, naming and assigning a control fit
    // in one expression.
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto label = [&](QWidget *parent, const char *name, const QString &caption, int x, int y,
                     QWidget *buddy, bool bold) {
        auto *l = named(new QLabel(caption, parent), name);
        if (bold)
            l->setFont(labelFont);
        // The buddy receives the focus when the caption's Alt shortcut is pressed; it must exist
        // before its label is made.
        l->setBuddy(buddy);
        l->adjustSize();
        l->move(x, y);
        return l;
    };
    auto line = [&](const char *name, int x, int y, int w) {
        auto *f = named(new QFrame(this), name);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        f->setGeometry(x, y, w, 2);
        return f;
    };
    auto picture = [&](QWidget *parent, const char *name, const QIcon &icon, int x, int y,
                       int side) {
        auto *img = named(new QLabel(parent), name);
        img->setPixmap(icon.pixmap(side, side));
        img->setGeometry(x, y, side, side);
        return img;
    };
    auto datePicker = [&](QWidget *parent, const char *name, int x, int y) {
        auto *d = named(new QDateEdit(parent), name);
        d->setCalendarPopup(true);
        d->setDisplayFormat(locale().dateFormat(QLocale::LongFormat));
        d->setGeometry(x, y, 186, 22);
        return d;
    };

    cbxEnabled = named(new QCheckBox(QStringLiteral("Ena&bled"), this), "cbxEnabled");
    cbxEnabled->setFont(groupFont);
    cbxEnabled->setGeometry(148, 8, 65, 17);
    Bevel2 = line("Bevel2", 40, 14, 97);
    Bevel3 = line("Bevel3", 220, 14, 97);

    DescEdit = named(new QLineEdit(this), "DescEdit");
    // QLineEdit applies the limit to setText() as well as to typing, so it also holds for what
    // setReminder() puts in.
    DescEdit->setMaxLength(MaxDescriptionLength);
    DescEdit->setText(QStringLiteral("New reminder"));
    DescEdit->setGeometry(8, 44, 333, 22);
    Label5 = label(this, "Label5", QStringLiteral("Descriptio&n:"), 8, 28, DescEdit, true);

    GroupBox2 = named(new QGroupBox(QStringLiteral(" Occurence "), this), "GroupBox2");
    GroupBox2->setFont(groupFont);
    GroupBox2->setGeometry(8, 72, 341, 65);
    TimePicker = named(new TimePickerEdit(GroupBox2), "TimePicker");
    // Controls in a group box inherit its bold font; here and in the lines like it the dialog's
    // plain font is put back.
    TimePicker->setFont(font());
    TimePicker->setDisplayFormat(timeOfDayFormat(locale()));
    TimePicker->setGeometry(12, 32, 117, 22);
    Label3 = label(GroupBox2, "Label3", QStringLiteral("&Time:"), 12, 16, TimePicker, false);
    Label3->setFont(font());
    DatePicker = datePicker(GroupBox2, "DatePicker", 144, 32);
    DatePicker->setFont(font());
    Label4 = label(GroupBox2, "Label4", QStringLiteral("&Date:"), 144, 16, DatePicker, false);
    Label4->setFont(font());

    GroupBox3 = named(new QGroupBox(QStringLiteral(" Frequency "), this), "GroupBox3");
    GroupBox3->setFont(groupFont);
    GroupBox3->setGeometry(8, 140, 341, 101);
    cbxFreq = named(new QComboBox(GroupBox3), "cbxFreq");
    cbxFreq->setFont(font());
    cbxFreq->setAccessibleName(QStringLiteral("Frequency"));
    cbxFreq->setEditable(false);
    cbxFreq->setItemDelegate(new FixedHeightDelegate(cbxFreq));
    cbxFreq->setGeometry(12, 20, 89, 22);
    Panel2 = named(new QFrame(GroupBox3), "Panel2");
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setGeometry(36, 50, 34, 42);
    Image1 = picture(
        Panel2, "Image1",
        pictureOr(QStringLiteral("x-office-calendar"), QStyle::SP_FileDialogDetailedView, style()),
        1, 5, 32);
    rbtnForever = named(new QRadioButton(QStringLiteral("&Forever"), GroupBox3), "rbtnForever");
    rbtnForever->setFont(font());
    rbtnForever->setGeometry(120, 16, 73, 17);
    rbtnForever->setChecked(true);
    rbtnUntil = named(new QRadioButton(QStringLiteral("&Until:"), GroupBox3), "rbtnUntil");
    rbtnUntil->setFont(font());
    rbtnUntil->setGeometry(120, 34, 53, 17);
    UDatePicker = datePicker(GroupBox3, "UDatePicker", 120, 52);
    UDatePicker->setFont(font());
    UDatePicker->setAccessibleName(QStringLiteral("Until date")); // else read as the group's title
    UDatePicker->setAccessibleDescription(QStringLiteral("The last day the reminder falls due"));
    cbxDelete =
        named(new QCheckBox(QStringLiteral("D&elete from list after last activation"), GroupBox3),
              "cbxDelete");
    cbxDelete->setFont(font());
    cbxDelete->setGeometry(120, 76, 189, 17);

    memoText = named(new QPlainTextEdit(this), "memoText");
    // Tab moves on to the next control; without this it would be typed into the text and the
    // keyboard user would be held in the field.
    memoText->setTabChangesFocus(true);
    memoText->setGeometry(8, 260, 341, 49);
    Label1 = label(this, "Label1", QStringLiteral("&Popup Text:"), 8, 244, memoText, true);

    Image2 = picture(this, "Image2",
                     pictureOr(QStringLiteral("audio-x-generic"), QStyle::SP_MediaVolume, style()),
                     8, 320, 32);
    SEEdit = named(new QLineEdit(this), "SEEdit");
    SEEdit->setGeometry(44, 332, 277, 22);
    Label2 = label(this, "Label2", QStringLiteral("Play &sound:"), 44, 316, SEEdit, true);
    cbxLoop = named(new QCheckBox(QStringLiteral("Pl&ay looped"), this), "cbxLoop");
    cbxLoop->setFont(designPointFont(QStringLiteral("Small Fonts"), 7));
    cbxLoop->setGeometry(252, 318, 69, 14);
    btnBrowse1 =
        named(new TOverButton(QString(), shipped("document-open", "open"), this), "btnBrowse1");
    btnBrowse1->setFlyOverColor(Qt::black);
    btnBrowse1->setAccessibleName(QStringLiteral("Choose a sound file"));
    btnBrowse1->setGeometry(328, 332, 22, 22);

    Image3 = picture(this, "Image3",
                     pictureOr(QStringLiteral("system-run"), QStyle::SP_ComputerIcon, style()), 8,
                     360, 32);
    AEdit = named(new QLineEdit(this), "AEdit");
    AEdit->setGeometry(44, 372, 277, 22);
    Label6 = label(this, "Label6", QStringLiteral("E&xecute:"), 44, 356, AEdit, true);
    btnBrowse2 = named(new TOverButton(QString(), btnBrowse1->icon(), this), "btnBrowse2");
    btnBrowse2->setFlyOverColor(Qt::black);
    btnBrowse2->setAccessibleName(QStringLiteral("Choose a file to open"));
    btnBrowse2->setGeometry(328, 372, 22, 22);

    Bevel1 = line("Bevel1", 8, 400, 345);
    btnOK =
        named(new TOverButton(QStringLiteral("&o k"), shipped("dialog-ok", "ok"), this), "btnOK");
    btnOK->setFlyOverColor(Qt::blue);
    btnOK->setSpacing(6);
    btnOK->setMargin(18);
    btnOK->setGeometry(104, 412, 75, 25);
    btnOK->setDefault(true);
    btnCancel =
        named(new TOverButton(QStringLiteral("&Cancel"), shipped("dialog-cancel", "cancel"), this),
              "btnCancel");
    btnCancel->setFlyOverColor(Qt::blue);
    btnCancel->setSpacing(6);
    btnCancel->setMargin(10);
    btnCancel->setGeometry(188, 412, 75, 25);

    // Runs once all the controls exist and have their design geometry, since it addresses them
    // through the members and shifts them from where they stand.
    fitToFont();

    // Each call links one pair, and the second control of a pair is the first of the next, so a
    // control added to the chain needs both neighbours changed. The order is not the one on
    // screen: cbxLoop and cbxEnabled stand higher up but come last.
    QWidget::setTabOrder(DescEdit, TimePicker);
    QWidget::setTabOrder(TimePicker, DatePicker);
    QWidget::setTabOrder(DatePicker, cbxFreq);
    QWidget::setTabOrder(cbxFreq, rbtnForever);
    QWidget::setTabOrder(rbtnForever, rbtnUntil);
    QWidget::setTabOrder(rbtnUntil, UDatePicker);
    QWidget::setTabOrder(UDatePicker, cbxDelete);
    QWidget::setTabOrder(cbxDelete, memoText);
    QWidget::setTabOrder(memoText, SEEdit);
    QWidget::setTabOrder(SEEdit, AEdit);
    QWidget::setTabOrder(AEdit, cbxLoop);
    QWidget::setTabOrder(cbxLoop, cbxEnabled);
    DescEdit->setFocus();

    // activated comes from a choice by the user, also of the item already shown, so picking
    // Custom... again reopens the Repeat window. currentIndexChanged would also answer the
    // setCurrentIndex() calls in setReminder() and openRepeat(). The clicked signals below
    // likewise stay silent on setChecked().
    connect(cbxFreq, &QComboBox::activated, this, [this](int index) { cbxFreqActivated(index); });
    connect(rbtnForever, &QRadioButton::clicked, this, [this] { rbtnForeverClick(); });
    connect(rbtnUntil, &QRadioButton::clicked, this, [this] { rbtnUntilClick(); });
    connect(TimePicker, &TimePickerEdit::userTimeChanged, this, [this] { TimePickerChange(); });
    connect(btnBrowse1, &QAbstractButton::clicked, this, [this] { btnBrowse1Click(); });
    connect(btnBrowse2, &QAbstractButton::clicked, this, [this] { btnBrowse2Click(); });
    connect(btnOK, &QAbstractButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

// Works from the inside out: first the controls whose text may need more room, then the two group
// boxes around them, then the window. Changing the order would measure a container before its
// contents have their size.
void TfrmAlarm::fitToFont()
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{cbxEnabled, TimePicker, DatePicker, rbtnForever,
                                          rbtnUntil, UDatePicker, cbxDelete, cbxLoop})
        growToText(w);
    growToHold(GroupBox2, 6);
    growToHold(GroupBox3, 6);
    const int grown = growToHold(this, 6);
    if (grown == 0)
        return;
    // The window widened: the rows that end at its right edge follow it, the buttons stay centred.
    for (QWidget *w : std::initializer_list<QWidget *>{DescEdit, memoText, SEEdit, AEdit, Bevel1})
        w->resize(w->width() + grown, w->height());
    // With the window 20 pixels wider, the controls at the right edge move by 20 and the two
    // centred buttons by 10.
    for (QWidget *w :
         std::initializer_list<QWidget *>{cbxLoop, btnBrowse1, btnBrowse2, btnOK, btnCancel})
        w->move(w->x() + (w == btnOK || w == btnCancel ? grown / 2 : grown), w->y());
    for (QWidget *w : std::initializer_list<QWidget *>{cbxEnabled, Bevel2, Bevel3})
        w->move(w->x() + grown / 2, w->y());
    // Both groups end where the wider one does.
    const int groupsEnd = qMax(GroupBox2->geometry().right(), GroupBox3->geometry().right());
    // QRect::right() is x + width - 1, hence the + 1: a box at x 8 and 341 wide has its right at
    // 348, and 348 + 1 - 8 gives 341 again.
    for (QGroupBox *g : {GroupBox2, GroupBox3})
        g->resize(groupsEnd + 1 - g->x(), g->height());
}

// Loads a reminder into the controls and into the state that no control shows: the schedule, its
// rule, the warnings and the plain frequency. Which controls are enabled is not settled here but
// in cbxFreqChange(), when the window is shown or activated.
void TfrmAlarm::setReminder(const TAlarmInfo &alarm)
{
    cbxEnabled->setChecked(alarm.Enabled);
    DescEdit->setText(alarm.Description);
    TimePicker->setTime(valueToTime(alarm.AlarmTime));
    DatePicker->setDate(valueToDate(alarm.StartDate));
    m_schedule = alarm.schedule;
    m_rule = m_schedule ? m_schedule->rule() : std::nullopt;
    m_warnings = warningsOf(alarm);
    // A frequency outside the known kinds becomes -1, which leaves the list with nothing selected.
    m_plainIndex = isValidFrequency(alarm.Frequency) ? alarm.Frequency : -1;
    // A rule takes precedence over the plain frequency, which is kept in m_plainIndex for
    // reminder() and for the Repeat window.
    cbxFreq->setCurrentIndex(m_rule ? CustomIndex : m_plainIndex);
    rbtnForever->setChecked(alarm.Forever);
    // Both buttons are set because Qt ignores setChecked(false) on the checked button of an
    // exclusive group. For a reminder with an end, the line above may do nothing, and it is
    // checking rbtnUntil that clears rbtnForever.
    rbtnUntil->setChecked(!alarm.Forever);
    UDatePicker->setDate(valueToDate(alarm.UntilDate));
    memoText->setPlainText(alarm.PopupText);
    SEEdit->setText(alarm.SoundFile);
    AEdit->setText(alarm.ExecFile);
    cbxDelete->setChecked(alarm.DeleteAfterLast);
    cbxLoop->setChecked(alarm.LoopSound);
    // Last, since the words are made from the rule, the warnings, the date, the time and the
    // selected frequency.
    showRepeatWords();
}

// Builds a new reminder from the controls and the hidden state. Fields not assigned here keep the
// defaults of TAlarmInfo, so a caller that needs others from the reminder being edited has to
// carry them over itself.
TAlarmInfo TfrmAlarm::reminder() const
{
    TAlarmInfo alarm;
    alarm.Enabled = cbxEnabled->isChecked();
    alarm.Description = DescEdit->text();
    alarm.AlarmTime = timeToValue(TimePicker->time());
    alarm.StartDate = dateToValue(DatePicker->date());
    // The position in the list is the stored value, which is why FormCreate() must add the names
    // in the order of the frequency values.
    alarm.Frequency = cbxFreq->currentIndex();
    alarm.Forever = rbtnForever->isChecked();
    alarm.UntilDate = dateToValue(UDatePicker->date());
    alarm.PopupText = memoText->toPlainText();
    alarm.SoundFile = SEEdit->text();
    alarm.ExecFile = AEdit->text();
    alarm.DeleteAfterLast = cbxDelete->isChecked();
    alarm.LoopSound = cbxLoop->isChecked();
    // The schedule that setReminder() received goes along, for applySchedule() to work on below.
    alarm.schedule = m_schedule;
    const bool custom = alarm.Frequency == CustomIndex && m_rule;
    if (custom)
        alarm.Frequency = m_plainIndex; // until the rule says what the data file holds
    // A rule that gives nothing from the date chosen leaves the fields as they are; the checks
    // before OK refuse it.
    applySchedule(alarm, custom ? m_rule : std::nullopt, m_warnings,
                  QDateTime::currentDateTimeUtc());
    return alarm;
}

void TfrmAlarm::FormCreate()
{
    cbxFreq->clear();
    for (const QString &name : FrequencyNames())
        cbxFreq->addItem(name);
    // Added after the plain names: its position has to equal CustomIndex, which the rest of the
    // dialog compares with.
    cbxFreq->addItem(QStringLiteral("Custom..."));
}

// Rebuilds the description of the repeat from scratch. The rule's words and the warnings are
// joined as "rule. warnings"; if there is neither, the empty text clears what an earlier choice
// left behind.
void TfrmAlarm::showRepeatWords()
{
    // The list is too narrow for the words; they are said where the pointer or a screen reader
    // asks for them.
    QStringList words;
    if (m_rule && cbxFreq->currentIndex() == CustomIndex) {
        // The words are given from the rule's first day on or after the chosen date; if there is
        // none, the rule is left out and only the warnings are told.
        const WallTime start = firstOwnOccurrence(*m_rule, DatePicker->date(), TimePicker->time());
        if (start.isValid())
            words << ruleInWords(*m_rule, start);
    }
    if (!m_warnings.isEmpty()) {
        QStringList before;
        for (int w : std::as_const(m_warnings))
            before << minutesInWords(w);
        words << QStringLiteral("Warnings %1 before").arg(before.join(QStringLiteral(", ")));
    }
    const QString text = words.join(QStringLiteral(". "));
    cbxFreq->setToolTip(text);
    cbxFreq->setAccessibleDescription(text);
}

// A plain kind replaces any rule, while Custom... leaves the decision to the Repeat window.
// cbxFreqChange() comes after both because openRepeat() may select a different item from the one
// picked.
void TfrmAlarm::cbxFreqActivated(int index)
{
    if (index == CustomIndex) {
        openRepeat();
    } else {
        m_rule.reset();
        m_plainIndex = index;
        showRepeatWords();
    }
    cbxFreqChange();
}

// Runs the Repeat window on the current values and takes over its result. The list already shows
// Custom... at this point, so each way out has to select the item that matches m_rule and
// m_plainIndex.
void TfrmAlarm::openRepeat()
{
    TfrmRepeat repeat(m_prompter, this);
    const qint32 kind = m_plainIndex;
    // A reminder that falls due once has no end date of its own, so it is handed over as endless
    // whatever the disabled radio buttons say.
    repeat.setRepeat(m_rule, kind, rbtnForever->isChecked() || kind == FreqOnce,
                     UDatePicker->date(), DatePicker->date(), TimePicker->time(), m_warnings);
    if (repeat.exec() != QDialog::Accepted) {
        // After a cancel the list goes back to what was in force: if a plain kind at index 2 was
        // set before, index 2 is selected again. setCurrentIndex() does not send activated, so
        // this does not come back here.
        cbxFreq->setCurrentIndex(m_rule ? CustomIndex : m_plainIndex);
        return;
    }
    const std::optional<RecurrenceRule> rule = repeat.rule();
    m_warnings = repeat.warnings();
    // Without a rule the start is invalid too, so the check below also guards the uses of *rule
    // after it.
    const WallTime start =
        rule ? firstOwnOccurrence(*rule, DatePicker->date(), repeat.firstTime()) : WallTime();
    if (!start.isValid()) { // the window refuses such a rule; nothing to take
        cbxFreq->setCurrentIndex(m_rule ? CustomIndex : m_plainIndex);
        return;
    }
    // The starting date moves to the first day the rule really gives: with a Wednesday chosen and
    // a rule for Fridays, it becomes the Friday after it.
    DatePicker->setDate(start.date());
    TimePicker->setTime(start.time());
    // A repeat that one of the five kinds says exactly is that kind.
    const std::optional<PlainFields> plain = plainEquivalent(*rule, start);
    // The end shown in the dialog comes from the plain kind where there is one, otherwise from the
    // rule's projection onto the plain fields.
    const PlainFields fields = plain ? *plain : projectRule(*rule, start);
    if (plain) {
        m_rule.reset();
        m_plainIndex = plain->frequency;
        cbxFreq->setCurrentIndex(plain->frequency);
    } else {
        // m_plainIndex stays as it was; reminder() uses it as the frequency before the rule is
        // applied.
        m_rule = rule;
        cbxFreq->setCurrentIndex(CustomIndex);
    }
    rbtnForever->setChecked(fields.endless);
    rbtnUntil->setChecked(!fields.endless);
    // Without a valid end date the picker keeps the one it had.
    if (!fields.endless && fields.untilDate.isValid())
        UDatePicker->setDate(fields.untilDate);
    showRepeatWords();
}

// Called on showing and on each activation, often twice in a row. It only derives the enabled
// states again from the current choices, so repeating it changes nothing.
void TfrmAlarm::FormActivate()
{
    cbxFreqChange();
}

// Enables or greys the until date together with cbxDelete. A caller that wants cbxDelete in
// another state must set it afterwards, as cbxFreqChange() does.
void TfrmAlarm::setUntilDateEnabled(bool enabled)
{
    UDatePicker->setEnabled(enabled);
    QPalette pal = UDatePicker->palette();
    const QPalette &system = QApplication::palette();
    // The colours are read from the application's palette, not from the picker's own, which an
    // earlier call has already overwritten.
    pal.setColor(QPalette::Base, enabled ? system.color(QPalette::Active, QPalette::Base)
                                         : system.color(QPalette::Active, QPalette::Button));
    UDatePicker->setPalette(pal);
    cbxDelete->setEnabled(enabled);
}

// Brings the end controls into line with the selected frequency. There are three cases: a rule,
// which locks them; a single reminder, which has no end to choose; and a plain repeat, where the
// radio buttons decide.
void TfrmAlarm::cbxFreqChange()
{
    const bool repeating = cbxFreq->currentIndex() != FreqOnce;
    // A repeat beyond the five kinds keeps its end in its rule (the Repeat window sets it): the
    // end shown is what the data file holds, and deleting after the last one means something
    // only where there is a last one.
    if (cbxFreq->currentIndex() == CustomIndex && m_rule) {
        rbtnForever->setEnabled(false);
        rbtnUntil->setEnabled(false);
        setUntilDateEnabled(false);
        // Has to follow setUntilDateEnabled(false), which has just disabled this box.
        cbxDelete->setEnabled(m_rule->isBounded());
        return;
    }
    // Disabling leaves the chosen button checked, so going from a repeat to a single reminder and
    // back restores the user's choice.
    rbtnForever->setEnabled(repeating);
    rbtnUntil->setEnabled(repeating);
    setUntilDateEnabled(rbtnUntil->isChecked());
    // The one activation of a single reminder is also its last, so deleting after it makes sense
    // even with Forever chosen.
    if (!repeating)
        cbxDelete->setEnabled(true);
}

void TfrmAlarm::rbtnForeverClick()
{
    setUntilDateEnabled(false);
}

void TfrmAlarm::rbtnUntilClick()
{
    setUntilDateEnabled(true);
}

// Sets the seconds to zero after an edit by the user: 08:30:45 becomes 08:30:00. The setTime()
// comes back here once, finds zero seconds and ends. Times set by setReminder() or openRepeat() do
// not pass through here and keep their seconds.
void TfrmAlarm::TimePickerChange()
{
    const QTime t = TimePicker->time();
    if (t.second() != 0)
        TimePicker->setTime(QTime(t.hour(), t.minute(), 0, 0));
}

void TfrmAlarm::btnBrowse1Click()
{
    // After a cancel there is no path and the field keeps its text; the other browse button works
    // the same way.
    if (const auto path = m_openFile(this, QStringLiteral("Select a file to play"),
                                     QStringLiteral("Sound Files (*.wav *.voc);;All files (*)")))
        SEEdit->setText(*path);
}

void TfrmAlarm::btnBrowse2Click()
{
    if (const auto path = m_openFile(this, QStringLiteral("Select a file to execute"),
                                     QStringLiteral("All Files (*)")))
        AEdit->setText(*path);
}

std::optional<QString> TfrmAlarm::firstFailedCheck() const
{
    // Comes before the general checks because reminder() leaves the fields as they are for a rule
    // without a day, so the checks on its result could not be relied on to notice.
    if (cbxFreq->currentIndex() == CustomIndex && m_rule &&
        !firstOwnOccurrence(*m_rule, DatePicker->date(), TimePicker->time()).isValid())
        return QStringLiteral("The repeat has no day on or after the starting date. Please choose "
                              "an earlier starting date, or another repeat.");
    // The until date is checked while its button is both chosen and enabled: for a repeating
    // frequency with Until chosen.
    const bool untilApplies = rbtnUntil->isChecked() && rbtnUntil->isEnabled();
    // The qualifier is needed: inside the class, the plain name finds this member and hides the
    // free function.
    if (const auto failed =
            kestrin::firstFailedCheck(reminder(), untilApplies, m_codePage, m_descriptionTaken))
        return failed->message;
    return std::nullopt;
}

// Reports one problem at a time and leaves the dialog open with its contents, so that the user can
// correct it and press OK again.
void TfrmAlarm::btnOKClick()
{
    if (const auto failed = firstFailedCheck()) {
        m_prompter.message(this, *failed);
        return;
    }
    accept();
}

bool TfrmAlarm::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void TfrmAlarm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Centred on the first show only; a window the user has moved stays there when it is hidden
    // and shown again.
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this, screen());
    }
    // Activation may come later than the first paint, or not at all on some platforms.
    FormActivate();
}

void TfrmAlarm::keyPressEvent(QKeyEvent *e)
{
    // Esc leaves the editor open; only Cancel and the close box end it without OK.
    if (e->key() == Qt::Key_Escape) {
        // Returning here keeps the key from QDialog's handler, which would reject the dialog and
        // lose the edits.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace kestrin
