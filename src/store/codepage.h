// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>

namespace kestrin {

// The single-byte Windows code pages the data file's texts are stored in.
enum class CodePage
{
    Cp1250 = 1250, // Central European
    Cp1251 = 1251, // Cyrillic
    Cp1252 = 1252, // Western
    Cp1253 = 1253, // Greek
    Cp1254 = 1254, // Turkish
    Cp1257 = 1257, // Baltic
};

// The code page Windows picks for the language of a locale; Western for every other language.
CodePage codePageForLocale(const QLocale &locale);

QString decode(const QByteArray &bytes, CodePage cp);
QString decode(QByteArrayView bytes, CodePage cp);
// Whether bytes decode to exactly text.
bool decodesTo(QByteArrayView bytes, CodePage cp, QStringView text);
// Characters the code page lacks become '?'; use canEncode first where that must not happen.
QByteArray encode(const QString &text, CodePage cp);
// What encode(text) gives, appended to out.
void appendEncoded(QStringView text, CodePage cp, QByteArray &out);
// What encode(text) gives, written to out, which has room for text.size() bytes (never more are
// needed: a character is at most one byte). Returns the number of bytes written.
qsizetype encodeInto(QStringView text, CodePage cp, char *out);
bool canEncode(const QString &text, CodePage cp);
// The first character of text that the code page cannot hold, or -1.
qsizetype firstUnencodable(const QString &text, CodePage cp);

} // namespace kestrin
