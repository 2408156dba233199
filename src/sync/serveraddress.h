// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace kestrin::sync {

// Reminders and the password travel only encrypted: an address must be https, except one on
// this computer (http://127.0.0.1:..., http://[::1]:..., http://localhost:...), which nothing
// outside it can listen to. A password written into the address would be stored in the clear
// with the settings, so such an address is refused too. Empty when url may be used, else why
// not, in words for the user.
QString addressProblem(const QUrl &url);

bool isLoopbackHost(const QString &host);

// Same scheme, host and port: where a redirect may lead.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The address of a collection always ends in "/", so that member names resolve below it.
QUrl collectionUrl(QUrl url);

// The path that identifies a member whatever the server's way of writing it: hrefs come as
// paths or as whole addresses, with or without percent-encoding of the same characters.
QString hrefKey(const QUrl &base, const QString &href);

// The name of a new member for a UID: the UID itself where it is made of plain characters,
// else a digest of it, so that no UID can lead a request outside the collection.
QString memberNameForUid(const QString &uid);

} // namespace kestrin::sync
