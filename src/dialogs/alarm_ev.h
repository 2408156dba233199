// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"
#include "store/appstate.h"
#include "store/regionalsettings.h"
#include "widgets/quietwindow.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrin {

// The popup of a reminder that has fallen due: its text, time, starting date and frequency, and
// the choice of being reminded again after some minutes. Esc does nothing; the title bar's close
// button dismisses it with Rejected and queues nothing. It comes up without taking the keyboard,
// and ignores keys and clicks for a moment after it appears (clock: the guard's, for tests).
class TfrmAlarmEvent final : public QDialog
{
    Q_OBJECT

public:
    TfrmAlarmEvent(AppState &state, QWidget *owner, InputGuard::Clock clock = {});

    QPlainTextEdit *memoText;
    QLabel *Label1;
    QFrame *Panel1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *lblTime;
    QLabel *lblDate;
    QLabel *lblFreq;
    QLabel *lblMin1;
    QComboBox *cobMin;
    QLabel *lblMin2;
    QPushButton *Button1;

    // Enables the remind-again choice (off for Preview).
    void setAllowAgain(bool allow);
    // The popup shows the reminder at index of the reminder list; shown is what it looked like.
    void setReminder(int index, const TAlarmInfo &shown);
    // The popup shows the remind-again entry at index, which holds exactly entry.
    void setRemindAgain(int index, const TRemindAgain *entry);
    // The popup is a warning: r falls due at occurrence, minutesLeft minutes from now. Its
    // caption and heading say how long until then, and only minutes that come before it can be
    // chosen (asked again of now at Close). Set before fill.
    void setWarning(int minutesLeft, const QDateTime &occurrence, std::function<QDateTime()> now);
    bool isWarning() const { return m_warningMinutes >= 0; }
    // Whether putting it off for minutes still comes before what it warns of (always, for a
    // reminder's own popup).
    bool canPutOff(int minutes) const;
    // Caption, text and the three labels for reminder data r.
    void fill(const TAlarmInfo &r, const RegionalSettings &regional);

    InputGuard *inputGuard() const { return m_guard; }

    int reminderIndex() const { return ReminderIndex; }
    // The reminder as shown.
    const TAlarmInfo &shownReminder() const { return m_shown; }
    int againIndex() const { return AgainIndex; }

    // Close: queues or re-arms a remind-again entry when minutes were chosen (Accepted), else
    // closes with Rejected.
    void btnOKClick();
    // The notification's buttons, which the user chose on purpose (the input guard is not
    // asked): closes as choosing the minutes and Close does, or as Close does with none chosen.
    // Either does nothing once the popup has closed, or where remind-again is not allowed.
    void remindAgainIn(int minutes);
    void dismiss();

    // Esc does not dismiss the popup.
    void reject() override;

    // The frequency line: "Once", "Weekly (Forever)", "Daily (until Friday, March 09, 2001)",
    // and for a rule beyond the five kinds the rule in words.
    static QString frequencyText(const TAlarmInfo &r, const RegionalSettings &regional);
    // The caption of a reminder's popup, or of a warning minutesLeft minutes before it.
    static QString captionFor(const QString &description, int minutesLeft = -1);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Makes room for a frequency line of more than one line: the panel grows upwards into the
    // text above it, so the window keeps its size.
    void fitFrequencyLine();

    AppState &m_state;
    int m_warningMinutes = -1;
    QDateTime m_warningOf;
    std::function<QDateTime()> m_now;
    InputGuard *m_guard = nullptr;
    TAlarmInfo m_shown;
    const TRemindAgain *m_entry = nullptr;
    std::weak_ptr<const void> m_entryLifetime;
    qint32 ReminderIndex = -1;
    qint32 AgainIndex = -1;
};

} // namespace kestrin
