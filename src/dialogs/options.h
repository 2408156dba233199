// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/appstate.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;

namespace kestrin {

class RegistryBackend;
class Autostart;
class Prompter;

// What the Sync group of Options asks of the program's sync.
class SyncAccountHost
{
public:
    virtual ~SyncAccountHost() = default;
    // The time and result of the last sync, in words, for the group.
    virtual QString syncStatusText() const = 0;
    // The group's values were stored in the settings (SyncUrl, SyncUser); the password, when
    // one was typed, is the host's to keep in the desktop's secret store.
    virtual void accountChanged(const QString &url, const QString &user,
                                const QString &password) = 0;
    // Syncs now with what is stored.
    virtual void syncNow() = 0;
    // The calendars at a server address (also a principal, a home or a calendar), for the user
    // to pick from, and where new ones are made: done(names and addresses, home, error).
    struct Calendar
    {
        QString name;
        QString url;
    };
    using Found =
        std::function<void(const QList<Calendar> &, const QString &home, const QString &error)>;
    virtual void findCalendars(const QString &url, const QString &user, const QString &password,
                               Found done) = 0;
    using Made = std::function<void(const QString &url, const QString &error)>;
    virtual void createCalendar(const QString &home, const QString &name, const QString &user,
                                const QString &password, Made done) = 0;
};

// Whether a sync address may be used; empty when it may, else why not in words (https, or http
// to this computer only; no password in it).
using SyncAddressCheck = std::function<QString(const QString &url)>;

// The options dialog: the two warnings and the start at log-on. Made once at start, shown
// modally by every Options command, loaded afresh each time it becomes active.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    TfrmOptions(AppState &state, RegistryBackend &registry, Autostart &autostart,
                Prompter &prompter, QString executablePath, QWidget *parent = nullptr);

    void FormActivate();
    void Button1Click();

    // The Sync group's partner; without one the group is shown but does nothing.
    void setSyncHost(SyncAccountHost *host, SyncAddressCheck check);
    // The time and result of the last sync, as they change.
    void showSyncStatus(const QString &text);
    void btnSyncNowClick();
    void btnSyncChooseClick();

    QCheckBox *cbxObsoleteWarn = nullptr;
    QCheckBox *cbxDelete = nullptr;
    QCheckBox *cbxRun = nullptr;
    QLineEdit *edtSyncUrl = nullptr;
    QLineEdit *edtSyncUser = nullptr;
    QLineEdit *edtSyncPassword = nullptr;
    QPushButton *btnSyncNow = nullptr;
    QPushButton *btnSyncChoose = nullptr;
    QLabel *lblSyncStatus = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Stores the Sync group's values; false (and said) when the address may not be used.
    bool storeSync();
    void loadSync();

    AppState &m_state;
    RegistryBackend &m_registry;
    Autostart &m_autostart;
    Prompter &m_prompter;
    QString m_executablePath;
    bool m_reloadOnActivation = false;
    SyncAccountHost *m_syncHost = nullptr;
    SyncAddressCheck m_syncCheck;
};

} // namespace kestrin
