// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/alarm_ev.h"

#include "calendar/ruletext.h"
#include "scheduler/remindagainqueue.h"
#include "store/datetimevalue.h"
#include "widgets/designfont.h"
#include "widgets/fitscreen.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <algorithm>

namespace kestrin {

namespace {

QFont arial(bool bold = false)
{
    return designFont(QStringLiteral("Arial"), bold);
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, int x, int y,
              const QFont &font)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(font);
    l->move(x, y);
    l->adjustSize();
    return l;
}

void setAutoSizedText(QLabel *l, const QString &text)
{
    l->setText(text);
    l->adjustSize();
}

// The minutes list's items are a fixed 16 pixels high; the styles' own menu-like delegate would
// make them 24 and ignore the items' size hint.
class FixedHeightDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 16);
    }
};

} // namespace

TfrmAlarmEvent::TfrmAlarmEvent(AppState &state, QWidget *owner, InputGuard::Clock clock)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowStaysOnTopHint),
      m_state(state)
{
    setObjectName(QStringLiteral("frmAlarmEvent"));
    setWindowTitle(QStringLiteral("Reminder"));
    setFont(arial());
    setFixedSize(358, 230);
    setModal(true);
    // It falls due while the user works elsewhere: the Enter meant for that program must not
    // close it unread.
    prepareQuietWindow(this);
    m_guard = new InputGuard(this, std::move(clock));

    memoText = new QPlainTextEdit(this);
    memoText->setObjectName(QStringLiteral("memoText"));
    memoText->setAccessibleName(QStringLiteral("Reminder text"));
    memoText->setGeometry(8, 30, 341, 83);
    memoText->setReadOnly(true);
    memoText->setFocusPolicy(Qt::ClickFocus);
    memoText->setFont(arial());
    {
        QPalette p = memoText->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        memoText->setPalette(p);
    }

    QFont sansBold = designFont(QStringLiteral("MS Sans Serif"), true);
    sansBold.setStyleHint(QFont::SansSerif);
    Label1 = label(this, "Label1", QStringLiteral("-= INFORMATION =-"), 12, 8, sansBold);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(12, 8, 337, 13);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 120, 341, 65);
    // A lowered outer and a raised inner bevel: the etched edge of a sunken box.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);

    Label2 = label(Panel1, "Label2", QStringLiteral("Time:"), 50, 8, arial(true));
    Label3 = label(Panel1, "Label3", QStringLiteral("Starting Date:"), 8, 24, arial(true));
    Label4 = label(Panel1, "Label4", QStringLiteral("Frequency:"), 20, 40, arial(true));
    lblTime = label(Panel1, "lblTime", QStringLiteral("-"), 88, 8, arial());
    lblDate = label(Panel1, "lblDate", QStringLiteral("-"), 88, 24, arial());
    lblFreq = label(Panel1, "lblFreq", QStringLiteral("-"), 88, 40, arial());

    lblMin1 = label(this, "lblMin1", QStringLiteral("Remind me again in"), 124, 202, arial());
    cobMin = new QComboBox(this);
    cobMin->setObjectName(QStringLiteral("cobMin"));
    cobMin->setAccessibleName(QStringLiteral("Remind me again in minutes"));
    lblMin1->setBuddy(cobMin); // on Linux a chosen item names the list, its captions label it
    cobMin->setGeometry(220, 198, 81, 22);
    cobMin->setItemDelegate(new FixedHeightDelegate(cobMin));
    for (const char *minutes : {"1", "2", "5", "10", "15", "30", "45", "60"})
        cobMin->addItem(QLatin1String(minutes));
    cobMin->setCurrentIndex(-1);
    lblMin2 = label(this, "lblMin2", QStringLiteral("minutes."), 304, 202, arial());
    lblMin2->setBuddy(cobMin);
    // A wider substitute for Arial would push the caption under the drop-down: lay the row out
    // again from the right edge, keeping clear of the Close button.
    constexpr int gap = 3;
    constexpr int closeButtonRight = 24 + 75;
    if (lblMin1->geometry().right() + gap >= cobMin->x() ||
        lblMin2->geometry().right() > width() - 8) {
        const int needed = lblMin1->width() + gap + cobMin->width() + gap + lblMin2->width();
        const int left = std::max(closeButtonRight + 8, width() - 8 - needed);
        lblMin1->move(left, lblMin1->y());
        cobMin->move(lblMin1->geometry().right() + 1 + gap, cobMin->y());
        lblMin2->move(cobMin->geometry().right() + 1 + gap, lblMin2->y());
    }

    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(24, 196, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmAlarmEvent::btnOKClick);

    setTabOrder(memoText, Panel1);
    setTabOrder(Panel1, cobMin);
    setTabOrder(cobMin, Button1);

    // Centred on the screen, not over the (usually hidden) main window.
    centreOnScreen(this, owner ? owner->screen() : QGuiApplication::primaryScreen());
    fitToScreen(this);
}

void TfrmAlarmEvent::setAllowAgain(bool allow)
{
    cobMin->setEnabled(allow);
    lblMin1->setEnabled(allow);
    lblMin2->setEnabled(allow);
}

void TfrmAlarmEvent::setReminder(int index, const TAlarmInfo &shown)
{
    ReminderIndex = index;
    AgainIndex = -1;
    m_shown = shown;
    m_entry = nullptr;
    m_entryLifetime.reset();
}

void TfrmAlarmEvent::setRemindAgain(int index, const TRemindAgain *entry)
{
    ReminderIndex = -1;
    AgainIndex = index;
    m_entry = entry;
    m_entryLifetime = entry ? entry->lifetime() : std::weak_ptr<const void>();
}

QString TfrmAlarmEvent::frequencyText(const TAlarmInfo &r, const RegionalSettings &regional)
{
    const QString words = scheduleInWords(r);
    if (!words.isEmpty())
        return words;
    QString text = FrequencyName(r.Frequency);
    if (r.Frequency != FreqOnce) {
        if (r.Forever)
            text += QStringLiteral(" (Forever)");
        else
            text += QStringLiteral(" (until ") + regional.formatLongDate(valueToDate(r.UntilDate)) +
                    QLatin1Char(')');
    }
    return text;
}

QString TfrmAlarmEvent::captionFor(const QString &description, int minutesLeft)
{
    QString caption = QStringLiteral("Alarm: ") + description;
    if (minutesLeft >= 0)
        caption += QLatin1Char(' ') + leadInWords(minutesLeft);
    return caption;
}

void TfrmAlarmEvent::setWarning(int minutesLeft, const QDateTime &occurrence,
                                std::function<QDateTime()> now)
{
    m_warningMinutes = std::max(0, minutesLeft);
    m_warningOf = occurrence;
    m_now = std::move(now);
    // Only what comes before the reminder itself can be chosen; the positions stay those of the
    // table, so the choices that go past it are greyed rather than taken out.
    auto *items = qobject_cast<QStandardItemModel *>(cobMin->model());
    const QDateTime from = m_now ? m_now() : QDateTime();
    bool any = false;
    for (int i = 0; i < RemindAgainChoices; ++i) {
        const bool fits = comesBefore(from, RemindAgainMinutes(i), occurrence);
        if (items && items->item(i))
            items->item(i)->setEnabled(fits);
        any = any || fits;
    }
    if (!any)
        setAllowAgain(false);
}

bool TfrmAlarmEvent::canPutOff(int minutes) const
{
    return !isWarning() || comesBefore(m_now ? m_now() : QDateTime(), minutes, m_warningOf);
}

void TfrmAlarmEvent::fill(const TAlarmInfo &r, const RegionalSettings &regional)
{
    setWindowTitle(captionFor(r.Description.text(), m_warningMinutes));
    if (isWarning())
        Label1->setText(QStringLiteral("-= %1 =-").arg(leadInWords(m_warningMinutes).toUpper()));
    memoText->setPlainText(r.PopupText);
    setAutoSizedText(lblTime, valueToTime(r.AlarmTime).toString(QStringLiteral("hh:mm:ss")));
    setAutoSizedText(lblDate, regional.formatLongDate(valueToDate(r.StartDate)));
    setAutoSizedText(lblFreq, frequencyText(r, regional));
    fitFrequencyLine();
}

void TfrmAlarmEvent::fitFrequencyLine()
{
    constexpr int maxLines = 3;
    const int room = Panel1->width() - lblFreq->x() - 8;
    if (lblFreq->width() <= room)
        return;
    const int lineHeight = lblFreq->fontMetrics().height();
    lblFreq->setWordWrap(true);
    const int height = std::min(lblFreq->heightForWidth(room), maxLines * lineHeight);
    lblFreq->setFixedSize(room, height);
    // The text keeps its whole length for whoever cannot see the end of it.
    lblFreq->setToolTip(lblFreq->text());
    const int extra = height - lineHeight;
    if (extra <= 0)
        return;
    memoText->setFixedHeight(memoText->height() - extra);
    Panel1->setGeometry(Panel1->x(), Panel1->y() - extra, Panel1->width(),
                        Panel1->height() + extra);
}

void TfrmAlarmEvent::btnOKClick()
{
    const int position = cobMin->isEnabled() ? cobMin->currentIndex() : -1;
    if (position < 0 || position >= RemindAgainChoices) {
        done(QDialog::Rejected);
        return;
    }
    const int minutes = RemindAgainMinutes(position);
    // A warning left open until the choice would land on its reminder or after it: nothing to
    // put off any more.
    if (!canPutOff(minutes)) {
        done(QDialog::Rejected);
        return;
    }
    if (ReminderIndex == -1) {
        // Nested ticks may have moved or removed the entry; only the very entry shown is re-armed.
        RearmRemindAgain(m_state.remindAgain, m_entry, m_entryLifetime, minutes);
    } else {
        // A nested tick may have reloaded the list while the popup was open, so the position
        // proves nothing: take the reminder as it is now, or what was shown if it has gone.
        const int now = m_state.alarms.Find(m_shown.Description);
        const TAlarmInfo &source = now >= 0 ? *m_state.alarms.at(now) : m_shown;
        QueueRemindAgain(m_state.remindAgain, source, minutes,
                         isWarning() ? m_warningOf : QDateTime());
    }
    done(QDialog::Accepted);
}

void TfrmAlarmEvent::remindAgainIn(int minutes)
{
    if (!isVisible() || !cobMin->isEnabled())
        return;
    const int position = cobMin->findText(QString::number(minutes));
    if (position < 0)
        return;
    cobMin->setCurrentIndex(position);
    btnOKClick();
}

void TfrmAlarmEvent::dismiss()
{
    if (!isVisible())
        return;
    done(QDialog::Rejected);
}

void TfrmAlarmEvent::reject() {}

void TfrmAlarmEvent::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmAlarmEvent::closeEvent(QCloseEvent *event)
{
    done(QDialog::Rejected);
    event->accept();
}

} // namespace kestrin
