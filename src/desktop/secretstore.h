// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

// The desktop's store of secrets (the Secret Service on Linux, the credential store on
// Windows): where the sync password lives, and nowhere else on disk. Every call returns at once
// and calls back later on this thread.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // The secret kept under key: found (or nothing when none is kept), or why the store cannot
    // be asked (no Secret Service, a locked keyring the user would not open).
    using ReadDone = std::function<void(std::optional<QString> secret, const QString &error)>;
    virtual void read(const QString &key, ReadDone done) = 0;
    // Keeps secret under key; error empty when it was kept.
    using WriteDone = std::function<void(const QString &error)>;
    virtual void write(const QString &key, const QString &secret, WriteDone done) = 0;
    virtual void remove(const QString &key, WriteDone done) = 0;
};

// The desktop's own store, through qtkeychain; never a file of its own in the clear.
std::unique_ptr<SecretStore> createSecretStore();

} // namespace kestrin
