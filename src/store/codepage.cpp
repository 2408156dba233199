#include "codepage.h"

#include "codepagetables.h"

#include <algorithm>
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

QString decode(const QByteArray &bytes, CodePage cp)
{
    const auto &high = highHalf(cp);
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u < 0x80 ? char16_t(u) : high[u - 0x80]);
    }
    return text;
}

void appendEncoded(QStringView text, CodePage cp, QByteArray &out)
{
    const ReverseTable &table = reverseTable(cp);
    const qsizetype n = text.size();
    // Written through a pointer into room made once: every save encodes every text, and
    // appending byte by byte, or through a copy, was most of the cost of a save.
    const qsizetype start = out.size();
    out.resize(start + n);
    char *to = out.data() + start;
    const QChar *in = text.data();
    // Most texts are plain ASCII: both loops below run without branches, which the compiler
    // turns into vector code.
    char16_t any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= in[i].unicode();
    if (any < 0x80) {
        for (qsizetype i = 0; i < n; ++i)
            to[i] = static_cast<char>(in[i].unicode());
        return;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i].unicode();
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
            continue;
        }
        // A character outside the basic plane is one character to the user: one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < n && in[i + 1].isLowSurrogate()) {
            *to++ = '?';
            ++i;
            continue;
        }
        const int b = table.find(c);
        *to++ = b < 0 ? '?' : static_cast<char>(b);
    }
    out.truncate(to - out.constData());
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
