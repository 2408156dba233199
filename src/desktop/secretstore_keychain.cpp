// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/secretstore.h"

#include <qt6keychain/keychain.h>

namespace kestrin {

namespace {

// Files each secret in the desktop's keychain under one service name, through qtkeychain. A call
// creates a heap job, passes it through prepare(), connects its finished signal and starts it,
// then returns; the outcome reaches the caller's callback later. The connections capture only that
// callback, never the store, so a result can still arrive after the store is destroyed.
const QString Service = QStringLiteral("Kestrin");

class KeychainStore final : public SecretStore
{
public:
    void read(const QString &key, ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(Service);
        prepare(job, key);
        // finished passes the base Job; the cast back holds because this connection is made on the
        // ReadPasswordJob above.
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *j) {
            auto *read = static_cast<QKeychain::ReadPasswordJob *>(j);
            if (read->error() == QKeychain::NoError)
                done(read->textData(), {});
            else if (read->error() == QKeychain::EntryNotFound)
                done(std::nullopt, {});
            else
                done(std::nullopt, read->errorString());
        });
        job->start();
    }

    void write(const QString &key, const QString &secret, WriteDone done) override
    {
        auto *job = new QKeychain::WritePasswordJob(Service);
        prepare(job, key);
        job->setTextData(secret);
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *j) {
            done(j->error() == QKeychain::NoError ? QString() : j->errorString());
        });
        job->start();
    }

    void remove(const QString &key, WriteDone done) override
    {
        auto *job = new QKeychain::DeletePasswordJob(Service);
        prepare(job, key);
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *j) {
            // An entry that was not there counts as removed, so removing the same key twice
            // reports no error.
            const bool gone =
                j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
            done(gone ? QString() : j->errorString());
        });
        job->start();
    }

private:
    static void prepare(QKeychain::Job *job, const QString &key)
    {
        // The job deletes itself once it has finished, so no caller owns it or may keep the
        // pointer.
        job->setAutoDelete(true);
        job->setKey(key);
        // Where no secret store answers, the password is asked for again each run rather than
        // written to a settings file in the clear.
        job->setInsecureFallback(false);
    }
};

} // namespace

std::unique_ptr<SecretStore> createSecretStore()
{
    return std::make_unique<KeychainStore>();
}

} // namespace kestrin
