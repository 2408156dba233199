// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/regfilebackend.h"

#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringList>
#include <QtEndian>
#include <array>
#include <utility>

namespace kestrin {

namespace {

// Keeps registry keys and values in one text file in the registry export format. The backend holds
// no tree between calls: opening, reading, writing and deleting each check the path, load the file
// into a fresh RegTree and, where something changed, serialize the whole tree back over the file.
// Because a save rewrites everything from the tree, it is only done after a load that understood
// the whole file; otherwise the lines that did not parse would be lost. Reads accept a partly
// understood file. Problems met on the way are queued until takeProblems collects them.
const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");

const std::array<QLatin1StringView, 5> KnownRoots = {
    QLatin1StringView("HKEY_LOCAL_MACHINE"), QLatin1StringView("HKEY_CURRENT_USER"),
    QLatin1StringView("HKEY_CLASSES_ROOT"), QLatin1StringView("HKEY_USERS"),
    QLatin1StringView("HKEY_CURRENT_CONFIG")};

// Matches without regard to case and returns the listed spelling, so "hkey_users" becomes
// HKEY_USERS. Short forms such as HKCU are not in the list and give an empty string, which callers
// take as an invalid path.
QString canonicalRoot(QStringView name)
{
    for (const auto &root : KnownRoots) {
        if (name.compare(root, Qt::CaseInsensitive) == 0)
            return QString(root);
    }
    return {};
}

// A line break or carriage return cannot be spelt in a section or a value name, and a lone
// surrogate would not survive the file's UTF-8.
bool spellable(QStringView text)
{
    return !text.contains(u'\n') && !text.contains(u'\r') && text.isValidUtf16();
}

// Normalises "ROOT\a\b" (one trailing backslash allowed); empty when it is not a valid path.
QString normalisedPath(QStringView path)
{
    // "hkey_current_user\A\b\" becomes "HKEY_CURRENT_USER\A\b": only the root's spelling is
    // changed, and the case of the rest is kept for writing back. A doubled backslash leaves an
    // empty part and makes the path invalid.
    if (path.endsWith(u'\\'))
        path.chop(1);
    if (!spellable(path))
        return {};
    const QList<QStringView> parts = path.split(u'\\');
    QString root = canonicalRoot(parts.first());
    if (root.isEmpty())
        return {};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            return {};
    }
    return root + path.mid(parts.first().size()).toString();
}

// The text's lines, each decoded on its own so that a bad byte spoils only its line; bad marks
// the lines that do not decode.
void decodeLines(QByteArrayView bytes, QStringList &lines, QList<bool> &bad)
{
    // UTF-8 is assumed unless a byte order mark says otherwise. serializeRegFile writes no mark,
    // so the backend's own files take this default, while UTF-16 files exported by regedit are
    // recognised by theirs.
    auto encoding = QStringConverter::Utf8;
    qsizetype bom = 0;
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        bom = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        bom = 2;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        bom = 3;
    }
    bytes = bytes.sliced(bom);
    const qsizetype unit = encoding == QStringConverter::Utf8 ? 1 : 2;
    // In UTF-16 both bytes of the unit must match, since a 0x0A byte may be half of another
    // character. A lone byte at the end is never a line end and is left to the decoder.
    const auto isLineEnd = [&](qsizetype at) {
        if (unit == 1)
            return bytes[at] == '\n';
        if (at + 1 >= bytes.size())
            return false;
        const bool little = encoding == QStringConverter::Utf16LE;
        return bytes[little ? at : at + 1] == '\n' && bytes[little ? at + 1 : at] == '\0';
    };
    qsizetype start = 0;
    // The end of the bytes closes the last line, so "a\n" gives "a" and an empty line, and empty
    // input gives one empty line. With an odd byte count in UTF-16, at can step past the end,
    // hence the qMin below. A carriage return stays on its line until the parser trims it.
    for (qsizetype at = 0;; at += unit) {
        if (at < bytes.size() && !isLineEnd(at))
            continue;
        // A new decoder for each line keeps an error found in one line from marking the next ones
        // as bad too.
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        const qsizetype end = qMin(at, bytes.size());
        lines.append(decoder.decode(bytes.sliced(start, end - start)));
        bad.append(decoder.hasError());
        if (at >= bytes.size())
            break;
        start = at + unit;
    }
}

// Reads the quoted text that starts at pos; pos ends after the closing quote. Only \\ and \"
// are escapes in the export format; any other backslash stands for itself.
bool readQuoted(QStringView line, qsizetype &pos, QString &out)
{
    out.clear();
    // Steps over the opening quote without checking it; the caller must have seen it at pos. False
    // means that the text ran out before a closing quote, and out then holds only a part.
    ++pos;
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"')
            return true;
        if (c == u'\\') {
            if (pos >= line.size())
                return false;
            const QChar next = line[pos++];
            if (next != u'\\' && next != u'"')
                out += u'\\';
            out += next;
            continue;
        }
        out += c;
    }
    return false;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads digits from the left, so "1a" is 1 * 16 + 10 = 26. Callers pass at most 8 digits, which is
// what a quint32 can hold. After a failure value may hold a partial result and must not be used.
bool parseHexNumber(QStringView text, qsizetype maxDigits, quint32 &value)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        value = value * 16 + quint32(d);
    }
    return true;
}

// "aa,bb,cc": a trailing comma is allowed, as regedit leaves one before a line break.
bool parseHexBytes(QStringView text, QByteArray &out)
{
    out.clear();
    text = text.trimmed();
    if (text.isEmpty())
        return true;
    const QList<QStringView> parts = text.split(u',');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts[i].trimmed();
        // Only an empty last part after at least one comma is forgiven: "01,02," gives two bytes,
        // while "01,,02" and "," fail. Text with nothing in it is valid and gives no bytes.
        if (part.isEmpty() && i == parts.size() - 1 && i > 0)
            break;
        quint32 byte = 0;
        if (!parseHexNumber(part, 2, byte))
            return false;
        out.append(char(byte));
    }
    return true;
}

// Registry strings are stored as little-endian UTF-16 whatever the machine's own byte order, so
// the bytes 41 00 give "A". An odd number of bytes cannot be such text and is refused.
bool utf16FromBytes(const QByteArray &data, QString &text)
{
    if (data.size() % 2 != 0)
        return false;
    text.resize(data.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data.constData() + 2 * i));
    return true;
}

QByteArray utf16ToBytes(const QString &text)
{
    QByteArray data(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), data.data() + 2 * i);
    return data;
}

// Turns the bytes of a hex entry into the field that its type uses. Strings lose their terminator
// here and valueLine puts it back, so the two must stay in step. Types without a case of their own
// keep their number and raw bytes and are written back unchanged.
bool valueFromRaw(quint32 type, const QByteArray &data, RegValue &value)
{
    value = {};
    value.type = static_cast<RegValue::Type>(static_cast<int>(type));
    switch (value.type) {
    case RegValue::Type::String:
    case RegValue::Type::ExpandString:
        if (!utf16FromBytes(data, value.text))
            return false;
        // Just one terminator goes. A further null is part of the text, and needsHexString later
        // sends such a text out as hex so that it survives.
        if (value.text.endsWith(QChar(0)))
            value.text.chop(1);
        return true;
    case RegValue::Type::MultiString:
        if (!utf16FromBytes(data, value.text))
            return false;
        // The list's entries stay separated by nulls within text: "a\0b\0\0" is kept as "a\0b". A
        // single null is also accepted as the end, which is how valueLine writes an empty list.
        if (value.text.endsWith(QStringView(u"\0\0", 2)))
            value.text.chop(2);
        else if (value.text.endsWith(QChar(0)))
            value.text.chop(1);
        return true;
    case RegValue::Type::DWord:
        if (data.size() != 4)
            return false;
        value.dword = qFromLittleEndian<quint32>(data.constData());
        return true;
    default:
        value.data = data;
        return true;
    }
}

// One "name"=data line; hex data may go on over lines that end in a backslash.
bool parseValueLine(const QStringList &lines, qsizetype &i, RegTree::Key &key)
{
    QString line = lines[i].trimmed();
    QString name;
    qsizetype pos = 0;
    // "@" stands for the key's default value, which is stored under an empty name.
    if (line.startsWith(u'@')) {
        pos = 1;
    } else if (!line.startsWith(u'"') || !readQuoted(line, pos, name)) {
        return false;
    }
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return false;
    ++pos;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    QString data = line.mid(pos);
    // Values are looked up by the folded name, while the name as spelt is kept beside the value
    // for writing.
    const QString folded = RegTree::fold(name);

    RegValue value;
    if (data.startsWith(u'"')) {
        qsizetype p = 0;
        QString text;
        // Only white space may follow the closing quote; anything else makes the line invalid
        // instead of being dropped silently.
        if (!readQuoted(data, p, text) || !QStringView(data).mid(p).trimmed().isEmpty())
            return false;
        value = RegValue::string(text);
    } else if (data == u"-") {
        // A bare "-" deletes the value, including one set earlier in the same text. It succeeds
        // when there is no such value.
        key.values.remove(folded);
        return true;
    } else if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        quint32 dword = 0;
        if (!parseHexNumber(QStringView(data).mid(6).trimmed(), 8, dword))
            return false;
        value = RegValue::dwordValue(dword);
    } else if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
        // Joins the pieces before looking at the type or the bytes, since the backslash may come
        // after any comma. A backslash on the last line of the text has nothing to join and fails
        // the entry.
        while (data.endsWith(u'\\')) {
            data.chop(1);
            if (++i >= lines.size())
                return false;
            data += lines[i].trimmed();
        }
        quint32 type = quint32(RegValue::Type::Binary);
        // The colon is at 3 in "hex:", which means binary. In "hex(7):" the bracket closes at 5,
        // so the type is read from position 4 and the colon is expected at 6.
        qsizetype colon = 3;
        if (data.size() > 3 && data[3] == u'(') {
            const qsizetype close = data.indexOf(u')', 4);
            if (close < 0 || !parseHexNumber(QStringView(data).mid(4, close - 4), 8, type))
                return false;
            colon = close + 1;
        }
        if (colon >= data.size() || data[colon] != u':')
            return false;
        QByteArray bytes;
        if (!parseHexBytes(QStringView(data).mid(colon + 1), bytes) ||
            !valueFromRaw(type, bytes, value))
            return false;
    } else {
        return false;
    }
    // A name that appears again replaces the value but keeps its first spelling, so names
    // differing only in case remain one entry.
    auto existing = key.values.find(folded);
    if (existing != key.values.end())
        existing->second = value;
    else
        key.values.insert(folded, {name, value});
    return true;
}

QString quoted(const QString &text)
{
    QString out = text;
    // Backslashes must be doubled before the quotes are escaped. In the other order the backslash
    // put before a quote would be doubled as well, and readQuoted would end the text there.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

// regedit's layout: bytes as "xx," wrapped before column 80, continued lines indented by two.
QString hexData(const QString &prefix, const QByteArray &data)
{
    QString out = prefix;
    qsizetype column = out.size();
    for (qsizetype i = 0; i < data.size(); ++i) {
        QString byte = QStringLiteral("%1").arg(quint8(data[i]), 2, 16, QChar(u'0'));
        if (i + 1 < data.size())
            byte += u',';
        // The extra 1 leaves room for the backslash that continues the line. A continued line
        // starts at column 2 and takes 25 bytes of "xx,", reaching 77; another would need 77 + 3 +
        // 1 = 81, so it wraps.
        if (column + byte.size() + 1 > 80) {
            out += QStringLiteral("\\\n  ");
            column = 2;
        }
        out += byte;
        column += byte.size();
    }
    return out;
}

QString typedHex(quint32 type)
{
    return QStringLiteral("hex(%1):").arg(type, 0, 16);
}

// Quoted form has no escape for a null or a line break, and a lone surrogate would be lost in
// UTF-8. Such a text is written as the hex bytes of its UTF-16 units instead.
bool needsHexString(const QString &text)
{
    return text.contains(QChar(0)) || !spellable(text) || !text.isValidUtf16();
}

QString valueLine(const QString &name, const RegValue &value)
{
    const QString prefix = (name.isEmpty() ? QStringLiteral("@") : quoted(name)) + u'=';
    const auto type = quint32(static_cast<int>(value.type));
    switch (value.type) {
    // Quoted text is read back as type String, so only that type may use it. ExpandString goes out
    // as hex even when its text is plain, or its type would be lost.
    case RegValue::Type::String:
        if (!needsHexString(value.text))
            return prefix + quoted(value.text);
        return hexData(prefix + typedHex(type), utf16ToBytes(value.text + QChar(0)));
    case RegValue::Type::ExpandString:
        return hexData(prefix + typedHex(type), utf16ToBytes(value.text + QChar(0)));
    case RegValue::Type::MultiString: {
        // An empty list gets one null and any other list two, one ending the last entry and one
        // ending the list. valueFromRaw removes either form.
        const QString terminated =
            value.text.isEmpty() ? QString(QChar(0)) : value.text + QString(2, QChar(0));
        return hexData(prefix + typedHex(type), utf16ToBytes(terminated));
    }
    case RegValue::Type::DWord:
        // Padded to eight digits: 255 is written as dword:000000ff.
        return prefix + QStringLiteral("dword:%1").arg(value.dword, 8, 16, QChar(u'0'));
    case RegValue::Type::Binary:
        return hexData(prefix + QStringLiteral("hex:"), value.data);
    default:
        return hexData(prefix + typedHex(type), value.data);
    }
}

} // namespace

bool RegTree::keyExists(const QString &path) const
{
    const QString folded = fold(path);
    if (m_keys.contains(folded))
        return true;
    // A bare root exists even in an empty tree, provided it is one of the known names.
    if (!path.contains(u'\\'))
        return !canonicalRoot(path).isEmpty();
    // A parent may have no entry of its own: with only HKEY_CURRENT_USER\A\B stored,
    // HKEY_CURRENT_USER\A exists too. The added backslash keeps a sibling such as
    // HKEY_CURRENT_USER\AB from counting as a child. findKey still returns null for such a parent.
    const QString prefix = folded + u'\\';
    const auto below = m_keys.lowerBound(prefix);
    return below != m_keys.end() && below.key().startsWith(prefix);
}

RegTree::Key *RegTree::findKey(const QString &path)
{
    auto it = m_keys.find(fold(path));
    return it == m_keys.end() ? nullptr : &it.value();
}

const RegTree::Key *RegTree::findKey(const QString &path) const
{
    auto it = m_keys.find(fold(path));
    return it == m_keys.end() ? nullptr : &it.value();
}

// Adds just the key asked for, not its parents, which keyExists infers. The first spelling of the
// path is the one kept. The path is stored as given, so it must already be normalised.
RegTree::Key &RegTree::ensureKey(const QString &path)
{
    const QString folded = fold(path);
    auto it = m_keys.find(folded);
    if (it == m_keys.end())
        it = m_keys.insert(folded, Key{path, {}});
    return it.value();
}

void RegTree::removeKey(const QString &path)
{
    const QString folded = fold(path);
    m_keys.remove(folded);
    // Keys are sorted by folded path, so everything below this one is a single run starting at the
    // prefix, and the loop can stop at the first key without it.
    const QString prefix = folded + u'\\';
    auto it = m_keys.lowerBound(prefix);
    while (it != m_keys.end() && it.key().startsWith(prefix))
        it = m_keys.erase(it);
}

QString regFullKeyPath(RegRoot root, const QString &keyPath)
{
    const QString rootName = root == RegRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                           : QStringLiteral("HKEY_CURRENT_USER");
    if (keyPath.isEmpty())
        return rootName;
    // Empty means that keyPath is not valid, for instance because it starts with a backslash;
    // callers must check for that before using the result.
    return normalisedPath(QString(rootName + u'\\' + keyPath));
}

// Fills the tree with what could be read even when it returns false. firstBadLine may be null; it
// receives a line number counted from 1, or 0 when nothing was wrong. Empty or blank text is valid
// and gives an empty tree.
bool parseRegFile(QByteArrayView bytes, RegTree &tree, qsizetype *firstBadLine)
{
    tree = RegTree();
    qsizetype firstBad = 0;
    const auto skip = [&](qsizetype line) {
        if (firstBad == 0)
            firstBad = line + 1;
    };
    QStringList lines;
    QList<bool> undecodable;
    decodeLines(bytes, lines, undecodable);
    qsizetype i = 0;
    while (i < lines.size() && !undecodable[i] && lines[i].trimmed().isEmpty())
        ++i;
    if (i < lines.size()) {
        // Without its heading the rest is still read: the lines that parse are what they say.
        if (!undecodable[i] && lines[i].trimmed() == Header)
            ++i;
        else
            skip(i);
    }
    enum class Section
    {
        None,
        Key,
        Removed,
        Skipped
    } section = Section::None;
    RegTree::Key *key = nullptr;
    for (; i < lines.size(); ++i) {
        if (undecodable[i]) {
            skip(i);
            continue;
        }
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // Set before the heading is checked, so that a bad one cannot leave the following
            // values to be added to the previous section's key. It also drops a pointer that
            // removeKey could leave dangling.
            key = nullptr;
            section = Section::Skipped;
            if (!line.endsWith(u']')) {
                skip(i);
                continue;
            }
            QStringView inner = QStringView(line).mid(1, line.size() - 2);
            const bool remove = inner.startsWith(u'-');
            const QString path = normalisedPath(remove ? inner.mid(1) : inner);
            // A root alone is not accepted as a section, neither to hold values nor to be removed
            // as a whole.
            if (path.isEmpty() || !path.contains(u'\\')) {
                skip(i);
                continue;
            }
            if (remove) {
                tree.removeKey(path);
                section = Section::Removed;
            } else {
                key = &tree.ensureKey(path);
                section = Section::Key;
            }
            continue;
        }
        // parseValueLine may move i over continued lines, so the entry's first line is remembered
        // for the report.
        const qsizetype start = i;
        // Values under a removed key are checked but dropped, as an import drops them; those
        // under a heading that did not parse go with it.
        RegTree::Key discard;
        if (section == Section::None ||
            !parseValueLine(lines, i, section == Section::Key ? *key : discard))
            skip(start);
    }
    if (firstBadLine)
        *firstBadLine = firstBad;
    return firstBad == 0;
}

// Writes paths and names in their kept spelling, with "\n" line ends and no byte order mark.
// Parsing the result must give the same tree, because that is how the next call gets its data.
QByteArray serializeRegFile(const RegTree &tree)
{
    QString out = Header + u'\n';
    for (const RegTree::Key &key : tree.keys()) {
        out += QStringLiteral("\n[") + key.path + QStringLiteral("]\n");
        for (const auto &[name, value] : key.values)
            out += valueLine(name, value) + u'\n';
    }
    out += u'\n';
    return out.toUtf8();
}

RegFileBackend::RegFileBackend(QString filePath) : m_filePath(std::move(filePath)) {}

// Hands over the queued problems and empties the queue, so each is delivered once.
QList<RegistryProblem> RegFileBackend::takeProblems()
{
    return std::exchange(m_untold, {});
}

void RegFileBackend::readProblem(RegistryProblem::Kind kind, const QString &reason)
{
    // Every call loads the file again, so a lasting problem would be queued each time. It is
    // queued again only if its kind or reason changes, such as another line number, or after a
    // whole load has cleared the memory.
    const QString told = QString::number(int(kind)) + u':' + reason;
    if (told == m_readProblemTold)
        return;
    m_readProblemTold = told;
    m_untold.append({kind, m_filePath, reason});
}

// The latest failure is recorded each time, but only the first in an unbroken run is queued; a
// successful save starts a new run. It returns false so that save can return its result directly.
bool RegFileBackend::writeFailed(const QString &reason)
{
    // The file is replaced only once the new one is whole, so what was there still is.
    const QFileInfo file(m_filePath);
    m_lastWriteFailure =
        RegistryProblem{RegistryProblem::Kind::WriteFailed, m_filePath, reason, file.exists()};
    if (!m_writeFailing)
        m_untold.append(*m_lastWriteFailure);
    m_writeFailing = true;
    return false;
}

RegFileBackend::Loaded RegFileBackend::load(RegTree &tree)
{
    tree = RegTree();
    QFile file;
    QString why;
    if (!openRegularFileForReading(file, m_filePath, why)) {
        const QFileInfo info(m_filePath);
        // A missing file counts as read whole, with no keys, which lets the first write create it.
        // exists() follows links, so a dangling link needs the separate test to keep it from
        // passing as a missing file.
        if (!info.exists() && !info.isSymLink()) {
            m_readProblemTold.clear();
            return Loaded::Whole;
        }
        // A link that leads nowhere stays: it may be waiting for its target to come back.
        if (!info.exists())
            why = QStringLiteral("it is a link to %1, which does not exist")
                      .arg(info.symLinkTarget());
        readProblem(RegistryProblem::Kind::Unreadable, why);
        return Loaded::Not;
    }
    const auto tooLarge = [&](qint64 size) {
        readProblem(RegistryProblem::Kind::Unreadable,
                    QStringLiteral("it holds %1 bytes, more than a settings file can (%2 bytes)")
                        .arg(size)
                        .arg(MaxFileSize));
        return Loaded::Not;
    };
    // Told by its size before a byte is read: a huge file would take long to read and parse.
    if (file.size() > MaxFileSize)
        return tooLarge(file.size());
    // Asks for one byte over the limit, so a file that grew after the size check is still noticed
    // instead of being cut off and parsed as if complete.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        readProblem(RegistryProblem::Kind::Unreadable, file.errorString());
        return Loaded::Not;
    }
    if (bytes.size() > MaxFileSize)
        return tooLarge(bytes.size());
    qsizetype badLine = 0;
    if (!parseRegFile(bytes, tree, &badLine)) {
        readProblem(RegistryProblem::Kind::Unparsable,
                    QStringLiteral("line %1 is not in the registry export format").arg(badLine));
        // The tree keeps the lines that did parse: enough to read from, but callers must not save
        // it.
        return Loaded::Partly;
    }
    m_readProblemTold.clear();
    return Loaded::Whole;
}

bool RegFileBackend::save(const RegTree &tree)
{
    // The folder comes first, since nothing can be written without it. Only when both steps
    // succeed is the failure state cleared.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!makePrivateFolder(folder))
        return writeFailed(QStringLiteral("its folder %1 cannot be made").arg(folder));
    QString why;
    if (!writeFileAtomically(m_filePath, serializeRegFile(tree), why))
        return writeFailed(why);
    m_writeFailing = false;
    m_lastWriteFailure.reset();
    return true;
}

bool RegFileBackend::openKey(RegRoot root, const QString &keyPath, bool create)
{
    const QString path = regFullKeyPath(root, keyPath);
    if (path.isEmpty())
        return false;
    RegTree tree;
    const Loaded loaded = load(tree);
    if (loaded == Loaded::Not)
        return false;
    // An existing key opens even in a partly read file. Creating one needs a whole load, because
    // the key may be on a line that did not parse and saving would drop that line.
    if (tree.keyExists(path))
        return true;
    if (!create || loaded != Loaded::Whole)
        return false;
    tree.ensureKey(path);
    return save(tree);
}

std::optional<RegValue> RegFileBackend::readValue(RegRoot root, const QString &keyPath,
                                                  const QString &name, bool &ok)
{
    // ok tells two empty results apart: false when the path is invalid, the file unreadable or the
    // key absent, true when the key exists but has no such value.
    ok = false;
    const QString path = regFullKeyPath(root, keyPath);
    if (path.isEmpty())
        return std::nullopt;
    RegTree tree;
    if (load(tree) == Loaded::Not || !tree.keyExists(path))
        return std::nullopt;
    ok = true;
    const RegTree::Key *key = tree.findKey(path);
    // The key may exist only as the parent of a stored one; it then has no values, and ok stays
    // true.
    if (!key)
        return std::nullopt;
    auto it = key->values.constFind(RegTree::fold(name));
    if (it == key->values.constEnd())
        return std::nullopt;
    return it->second;
}

bool RegFileBackend::writeValue(RegRoot root, const QString &keyPath, const QString &name,
                                const RegValue &value)
{
    // Cleared first so that afterwards it speaks of this call alone. A refusal before save, such
    // as a bad name or a file not read whole, leaves it empty.
    m_lastWriteFailure.reset();
    const QString path = regFullKeyPath(root, keyPath);
    // Refuses what the file could not give back: a section for a bare root, or a name with a line
    // break, would not parse at the next load.
    if (path.isEmpty() || !path.contains(u'\\') || !spellable(name))
        return false;
    RegTree tree;
    if (load(tree) != Loaded::Whole)
        return false;
    RegTree::Key &key = tree.ensureKey(path);
    const QString folded = RegTree::fold(name);
    auto it = key.values.find(folded);
    if (it != key.values.end())
        it->second = value;
    else
        key.values.insert(folded, {name, value});
    return save(tree);
}

bool RegFileBackend::deleteValue(RegRoot root, const QString &keyPath, const QString &name)
{
    m_lastWriteFailure.reset();
    const QString path = regFullKeyPath(root, keyPath);
    if (path.isEmpty())
        return false;
    RegTree tree;
    const Loaded loaded = load(tree);
    // In a file that is not read whole the value may sit on a line that did not parse.
    if (loaded != Loaded::Whole)
        return false;
    RegTree::Key *key = tree.findKey(path);
    // A value that is already gone counts as deleted, and the file is left untouched.
    if (!key || key->values.remove(RegTree::fold(name)) == 0)
        return true;
    return save(tree);
}

} // namespace kestrin
