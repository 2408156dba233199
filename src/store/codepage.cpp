// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/codepage.h"

#include "store/codepagetables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrin {

namespace {

const std::array<char16_t, 128> &highHalf(CodePage cp)
{
    switch (cp) {
    case CodePage::Cp1250:
        return kCp1250High;
    case CodePage::Cp1251:
        return kCp1251High;
    case CodePage::Cp1253:
        return kCp1253High;
    case CodePage::Cp1254:
        return kCp1254High;
    case CodePage::Cp1257:
        return kCp1257High;
    case CodePage::Cp1252:
        break;
    }
    return kCp1252High;
}

// Character -> byte for the upper half, sorted by character for a binary search.
class ReverseTable
{
public:
    explicit ReverseTable(const std::array<char16_t, 128> &high)
    {
        m_pairs.reserve(high.size());
        for (size_t i = 0; i < high.size(); ++i)
            m_pairs.emplace_back(high[i], static_cast<char>(0x80 + i));
        std::sort(m_pairs.begin(), m_pairs.end());
    }

    // The byte for c, or -1 when the code page has no such character.
    int find(char16_t c) const
    {
        auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), std::pair<char16_t, char>(c, 0),
                                   [](const auto &a, const auto &b) { return a.first < b.first; });
        if (it == m_pairs.end() || it->first != c)
            return -1;
        return static_cast<unsigned char>(it->second);
    }

private:
    std::vector<std::pair<char16_t, char>> m_pairs;
};

const ReverseTable &reverseTable(CodePage cp)
{
    static const ReverseTable t1250(kCp1250High), t1251(kCp1251High), t1252(kCp1252High),
        t1253(kCp1253High), t1254(kCp1254High), t1257(kCp1257High);
    switch (cp) {
    case CodePage::Cp1250:
        return t1250;
    case CodePage::Cp1251:
        return t1251;
    case CodePage::Cp1253:
        return t1253;
    case CodePage::Cp1254:
        return t1254;
    case CodePage::Cp1257:
        return t1257;
    case CodePage::Cp1252:
        break;
    }
    return t1252;
}

int byteFor(char16_t c, const ReverseTable &table)
{
    if (c < 0x80)
        return c;
    return table.find(c);
}

} // namespace

CodePage codePageForLocale(const QLocale &locale)
{
    const QLocale::Script script = locale.script();
    switch (locale.language()) {
    case QLocale::Albanian:
    case QLocale::Croatian:
    case QLocale::Czech:
    case QLocale::Hungarian:
    case QLocale::Polish:
    case QLocale::Romanian:
    case QLocale::Slovak:
    case QLocale::Slovenian:
    case QLocale::Turkmen:
        return CodePage::Cp1250;
    case QLocale::Bosnian:
    case QLocale::Serbian:
        return script == QLocale::CyrillicScript ? CodePage::Cp1251 : CodePage::Cp1250;
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Kazakh:
    case QLocale::Kyrgyz:
    case QLocale::Macedonian:
    case QLocale::Mongolian:
    case QLocale::Russian:
    case QLocale::Tajik:
    case QLocale::Tatar:
    case QLocale::Bashkir:
    case QLocale::Sakha:
    case QLocale::Ukrainian:
        return CodePage::Cp1251;
    case QLocale::Azerbaijani:
    case QLocale::Uzbek:
        return script == QLocale::CyrillicScript ? CodePage::Cp1251 : CodePage::Cp1254;
    case QLocale::Greek:
        return CodePage::Cp1253;
    case QLocale::Turkish:
        return CodePage::Cp1254;
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian:
        return CodePage::Cp1257;
    default:
        return CodePage::Cp1252;
    }
}

namespace {

// The length of the run of ASCII bytes that bytes starts with.
qsizetype asciiPrefix(QByteArrayView bytes)
{
    const char *at = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 v;
        std::memcpy(&v, at + i, 8);
        if (v & 0x8080808080808080ULL)
            break;
    }
    while (i < n && static_cast<unsigned char>(at[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

QString decode(const QByteArray &bytes, CodePage cp)
{
    return decode(QByteArrayView(bytes), cp);
}

QString decode(QByteArrayView bytes, CodePage cp)
{
    // Most texts are plain ASCII, which Qt widens many bytes a step.
    if (asciiPrefix(bytes) == bytes.size())
        return QString::fromLatin1(bytes);
    const auto &high = highHalf(cp);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u < 0x80 ? char16_t(u) : high[u - 0x80]);
    }
    return text;
}

bool decodesTo(QByteArrayView bytes, CodePage cp, QStringView text)
{
    if (bytes.size() != text.size())
        return false;
    const auto &high = highHalf(cp);
    const char16_t *chars = text.utf16();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (chars[i] != (u < 0x80 ? char16_t(u) : high[u - 0x80]))
            return false;
    }
    return true;
}

qsizetype encodeInto(QStringView text, CodePage cp, char *out)
{
    const qsizetype n = text.size();
    const char16_t *in = text.utf16();
    // Most texts are plain ASCII, and every save encodes every text: one pass that copies
    // until the first character that needs the table, then the table for the rest.
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight characters a step while all of them are ASCII (no bit above the low seven set),
    // narrowed to bytes in one instruction; a save spent most of its time here otherwise.
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i high = _mm_and_si128(units, nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    while (i < n && in[i] < 0x80) {
        out[i] = static_cast<char>(in[i]);
        ++i;
    }
    if (i == n)
        return n;
    const ReverseTable &table = reverseTable(cp);
    char *to = out + i;
    for (; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
            continue;
        }
        // A character outside the basic plane is one character to the user: one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            *to++ = '?';
            ++i;
            continue;
        }
        const int b = table.find(c);
        *to++ = b < 0 ? '?' : static_cast<char>(b);
    }
    return to - out;
}

void appendEncoded(QStringView text, CodePage cp, QByteArray &out)
{
    // Written through a pointer into room made once, then cut to what was written.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    out.truncate(start + encodeInto(text, cp, out.data() + start));
}

QByteArray encode(const QString &text, CodePage cp)
{
    QByteArray bytes;
    appendEncoded(text, cp, bytes);
    return bytes;
}

bool canEncode(const QString &text, CodePage cp)
{
    return firstUnencodable(text, cp) < 0;
}

qsizetype firstUnencodable(const QString &text, CodePage cp)
{
    const ReverseTable &table = reverseTable(cp);
    for (qsizetype i = 0; i < text.size(); ++i)
        if (byteFor(text.at(i).unicode(), table) < 0)
            return i;
    return -1;
}

} // namespace kestrin
