// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QTime>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kestrin {

class Prompter;

// The editor's "Repeat" window: how often a reminder comes back beyond the five kinds (chosen
// weekdays, every N days, weeks, months or years, the nth or last weekday or the last day of the
// month, several times a day), when it ends (never, on a date, after N times), and warnings
// before it. It says the repeat in plain words as it is built. It holds no reminder: the editor
// gives it the start, the time and what the reminder repeats by now, and takes the rule and the
// warnings back after OK.
class TfrmRepeat final : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmRepeat(Prompter &prompter, QWidget *parent = nullptr);

    // What the window starts from: rule, or (without one) the plain kind frequency with its end
    // (endless, or until), from start at time, and the warnings in minutes before.
    void setRepeat(const std::optional<RecurrenceRule> &rule, qint32 frequency, bool endless,
                   const QDate &until, const QDate &start, const QTime &time,
                   const QList<int> &warnings);

    // The repeat the controls say; nothing, and why in problem, where they say none.
    std::optional<RecurrenceRule> rule(QString *problem = nullptr) const;
    QList<int> warnings() const;
    // The reminder's time of day: the first of the times written (the rule names them all
    // where there are several).
    QTime firstTime() const;
    // The words shown for the repeat.
    QString summary() const;

    // Closes with OK when the controls say a repeat that falls due from the start on; else says
    // what is wrong and stays open.
    void btnOKClick();

    QSpinBox *spnInterval = nullptr;
    QComboBox *cbxUnit = nullptr;
    QStackedWidget *pages = nullptr;
    QCheckBox *cbxDays[7] = {};
    QRadioButton *rbtnOnDay = nullptr;
    QSpinBox *spnDay = nullptr;
    QRadioButton *rbtnOnThe = nullptr;
    QComboBox *cbxPlace = nullptr;
    QComboBox *cbxWeekday = nullptr;
    QRadioButton *rbtnLastDay = nullptr;
    QLabel *lblMonth = nullptr;
    QComboBox *cbxMonth = nullptr;
    QLineEdit *edtTimes = nullptr;
    QRadioButton *rbtnNever = nullptr;
    QRadioButton *rbtnEndOn = nullptr;
    QDateEdit *dteEnd = nullptr;
    QRadioButton *rbtnEndAfter = nullptr;
    QSpinBox *spnCount = nullptr;
    QListWidget *lstWarnings = nullptr;
    QSpinBox *spnWarn = nullptr;
    QComboBox *cbxWarnUnit = nullptr;
    QPushButton *btnAddWarning = nullptr;
    QPushButton *btnRemoveWarning = nullptr;
    QLabel *lblNote = nullptr;
    QLabel *lblSummary = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // Warnings of more than four weeks are refused, as are more than this many.
    static constexpr int MaxWarningMinutes = 4 * 7 * 24 * 60;
    static constexpr int MaxWarnings = 10;

private:
    void buildControls();
    void showRule(const RecurrenceRule &rule);
    void unitChanged();
    void changed();
    void addWarning();
    void removeWarning();
    void setWarnings(const QList<int> &warnings);
    // The times of day written, ascending; nothing where one cannot be read.
    std::optional<QList<QTime>> times(QString *problem) const;

    Prompter &m_prompter;
    QDate m_start;
    QTime m_time;
    QList<int> m_warnings;
    // A rule made elsewhere that the controls cannot show: kept as it is until they change.
    std::optional<RecurrenceRule> m_foreign;
    bool m_filling = false;
};

} // namespace kestrin
