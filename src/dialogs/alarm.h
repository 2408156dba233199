// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"
#include "commands/reminderchecks.h"
#include "store/codepage.h"

#include <QDialog>
#include <QTimeEdit>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace kestrin {

class Prompter;
class Schedule;
class TAlarmInfo;
class TOverButton;

// A time picker that tells the user's own changes apart from the ones the program makes:
// userTimeChanged fires only for a change that came from the keyboard, the mouse or the wheel.
class TimePickerEdit : public QTimeEdit
{
    Q_OBJECT
public:
    explicit TimePickerEdit(QWidget *parent = nullptr);
    void stepBy(int steps) override;

signals:
    void userTimeChanged(QTime time);

protected:
    bool event(QEvent *event) override;

private:
    int m_userDepth = 0;
};

// The reminder editor. Holds no reminder: the caller fills it with setReminder, shows it
// modally and, after the OK result (QDialog::Accepted), reads it back with reminder().
class TfrmAlarm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAlarm(Prompter &prompter, QWidget *parent = nullptr);
    ~TfrmAlarm() override;

    // The code page of the data file: text it cannot hold is refused at OK.
    void setCodePage(CodePage codePage) { m_codePage = codePage; }
    // When set, OK is refused while it says that another reminder already has the description.
    void setDescriptionTaken(std::function<bool(const QString &)> taken)
    {
        m_descriptionTaken = std::move(taken);
    }

    // The frequency list's item after the five kinds: it opens the Repeat window, and stays
    // chosen for a repeat beyond the five kinds.
    static constexpr int CustomIndex = FrequencyCount;

    // A frequency code the list does not offer leaves no item selected; a rule beyond the five
    // kinds chooses Custom. The frequency rule is not run here; the editor runs it when it is
    // shown.
    void setReminder(const TAlarmInfo &alarm);
    // Every field straight from its control, Frequency -1 when no item is selected, with the
    // schedule it was opened with and what the Repeat window changed of it. With Custom chosen,
    // the start moves to the rule's first day from the date chosen, and the frequency and end
    // are what the data file holds for the rule. At creation this is the new reminder the editor
    // starts with.
    TAlarmInfo reminder() const;
    // The repeat beyond the five kinds that Custom stands for, and the warnings.
    const std::optional<RecurrenceRule> &customRule() const { return m_rule; }
    const QList<int> &warnings() const { return m_warnings; }

    void FormCreate();
    void FormActivate();
    void cbxFreqChange();
    // The user chose an item of the frequency list: Custom opens the Repeat window.
    void cbxFreqActivated(int index);
    // The Repeat window, started from what the controls say now; its result goes into them.
    void openRepeat();
    void rbtnForeverClick();
    void rbtnUntilClick();
    void TimePickerChange();
    void btnBrowse1Click();
    void btnBrowse2Click();
    void btnOKClick();

    QCheckBox *cbxEnabled = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *DescEdit = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label3 = nullptr;
    TimePickerEdit *TimePicker = nullptr;
    QLabel *Label4 = nullptr;
    QDateEdit *DatePicker = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QComboBox *cbxFreq = nullptr;
    QRadioButton *rbtnForever = nullptr;
    QRadioButton *rbtnUntil = nullptr;
    QDateEdit *UDatePicker = nullptr;
    QCheckBox *cbxDelete = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *memoText = nullptr;
    QLabel *Label2 = nullptr;
    QCheckBox *cbxLoop = nullptr;
    QLineEdit *SEEdit = nullptr;
    TOverButton *btnBrowse1 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *AEdit = nullptr;
    TOverButton *btnBrowse2 = nullptr;
    TOverButton *btnOK = nullptr;
    TOverButton *btnCancel = nullptr;
    QFrame *Bevel1 = nullptr;
    QFrame *Bevel2 = nullptr;
    QFrame *Bevel3 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *Image3 = nullptr;
    QFrame *Panel2 = nullptr;

    // The file dialog the browse buttons show; tests replace it. Returns the chosen file's full
    // path, or nothing when the user cancels.
    using OpenFileFn = std::function<std::optional<QString>(QWidget *parent, const QString &title,
                                                            const QString &filter)>;
    void setOpenFileDialog(OpenFileFn fn) { m_openFile = std::move(fn); }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void fitToFont();
    void setUntilDateEnabled(bool enabled);
    std::optional<QString> firstFailedCheck() const;

    Prompter &m_prompter;
    CodePage m_codePage = CodePage::Cp1252;
    std::function<bool(const QString &)> m_descriptionTaken;
    OpenFileFn m_openFile;
    bool m_centred = false;
    // The schedule the reminder was opened with, the rule Custom stands for, the warnings, and
    // the plain kind chosen before Custom (to go back to when the Repeat window is cancelled).
    std::shared_ptr<const Schedule> m_schedule;
    std::optional<RecurrenceRule> m_rule;
    QList<int> m_warnings;
    int m_plainIndex = FreqOnce;
    void showRepeatWords();
};

} // namespace kestrin
