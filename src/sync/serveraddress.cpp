// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/serveraddress.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>

namespace kestrin::sync {

// Decides which calendar addresses may be used, and brings addresses and item names into one form
// so that sync can compare them as plain strings. The functions keep no state. addressProblem
// leans on isLoopbackHost for its exception to https, and hrefKey expects a base that
// collectionUrl has given its closing slash.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A name other than localhost gives a null address and is not looked up, so it counts as
    // remote even if it would resolve to 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString addressProblem(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("The calendar address is not a web address (https://...).");
    if (!url.password().isEmpty())
        return QStringLiteral("The calendar address holds a password; enter the password in its "
                              "own field, where it is kept safe.");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http")) {
        if (isLoopbackHost(url.host()))
            return {};
        return QStringLiteral("The calendar address must begin with https://: over http:// the "
                              "reminders and the password would travel unencrypted.");
    }
    return QStringLiteral("The calendar address must begin with https://.");
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) {
        // A port left out counts as the scheme's default, so an https address without one equals
        // the same address with 443.
        return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

QUrl collectionUrl(QUrl url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
        url.setPath(path, QUrl::TolerantMode);
    }
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString hrefKey(const QUrl &base, const QString &href)
{
    const QUrl resolved = base.resolved(QUrl(href, QUrl::TolerantMode));
    return resolved.path(QUrl::FullyDecoded);
}

QString memberNameForUid(const QString &uid)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9@._-]{1,160}$"));
    if (plain.match(uid).hasMatch() && !uid.startsWith(QLatin1Char('.')))
        return uid + QStringLiteral(".ics");
    // The digest is cut to 40 hex digits; the same UID gives the same name again, so a repeated
    // write meets the same address.
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(40)) +
           QStringLiteral(".ics");
}

} // namespace kestrin::sync
