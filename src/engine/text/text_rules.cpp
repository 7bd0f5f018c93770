/*
 * Provides text rules for paths, semicolon lists, numbers and timestamps. Paths are normalised
 * lexically as POSIX or Windows: relative ones are joined to QDir::currentPath(), and
 * without_dot_segments drops empty and '.' parts and resolves '..'. Extension and folder lists
 * share one trimming rule. parse_float_text checks a decimal grammar before std::from_chars. The
 * timestamp helpers write and reformat one fixed local-time layout.
 */
#include "engine/text/text_rules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <QDir>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace trawlex {

// A '..' with nothing before it is dropped, so the result never climbs above the start. The
// leading separator and drive are lost, and the callers add them back. Example: a//./b/../c gives
// a/c.
QString without_dot_segments(const QString& path, QChar sep)
{
    QStringList parts;
    for (const QString& part : path.split(sep)) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(sep);
}

namespace {

// White space as Python's str.strip() sees it: QChar::isSpace (Unicode
// separators, the ASCII controls 9-13, NEL, NBSP) plus the ASCII separators
// FS, GS, RS and US.
bool is_white(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x1C && u <= 0x1F);
}

QString trim_white(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_white(s.at(b)))
        ++b;
    while (e > b && is_white(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// Example: '..profile.rc' becomes 'profile.rc'; a name of dots only becomes empty.
QString strip_leading_dots(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char('.'))
        ++i;
    return s.mid(i);
}

// Lexical normalisation of a rooted POSIX path, as os.path.normpath does it.
QString normalize_posix(const QString& path)
{
    QString p = path;
    // Relative paths are joined to the working folder, so the result is always absolute.
    if (!p.startsWith(QLatin1Char('/'))) {
        QString cwd = QDir::currentPath();
        p = cwd + QLatin1Char('/') + p;
    }
    // Exactly two leading slashes are kept (POSIX leaves them to the system).
    QString prefix = QStringLiteral("/");
    // Example: //net/x keeps //, while ///x/./y becomes /x/y.
    if (p.startsWith(QLatin1String("//")) && !p.startsWith(QLatin1String("///")))
        prefix = QStringLiteral("//");

    return prefix + without_dot_segments(p, QLatin1Char('/'));  // ".." at the root stays at the root
}

struct WinSplit {
    QString drive;  // "C:" or "\\server\share", may be empty
    QString rest;
};

WinSplit split_windows_drive(const QString& p)
{
    // Only an ASCII letter forms a drive.
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).unicode() < 128 && p.at(0).isLetter())
        return {p.left(2), p.mid(2)};
    // Three leading backslashes do not start a share. A bare \\server or \\server\share becomes
    // the drive with an empty rest.
    if (p.startsWith(QLatin1String("\\\\")) && !p.startsWith(QLatin1String("\\\\\\"))) {
        const qsizetype server_end = p.indexOf(QLatin1Char('\\'), 2);
        if (server_end < 0)
            return {p, QString()};
        const qsizetype share_end = p.indexOf(QLatin1Char('\\'), server_end + 1);
        if (share_end < 0)
            return {p, QString()};
        return {p.left(share_end), p.mid(share_end)};
    }
    return {QString(), p};
}

QString normalize_windows(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    WinSplit split = split_windows_drive(p);
    bool rooted = split.rest.startsWith(QLatin1Char('\\'));

    if (!rooted || split.drive.isEmpty()) {
        QString cwd = QDir::currentPath();
        cwd.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const WinSplit cwd_split = split_windows_drive(cwd);
        // Example with working folder C:\work: C:x\..\y becomes C:\work\x\..\y and ends as
        // C:\work\y, D:y gives D:\y, and \y gives C:\y. Drive letters compare without case.
        if (!rooted && (split.drive.isEmpty() ||
                        split.drive.compare(cwd_split.drive, Qt::CaseInsensitive) == 0)) {
            // Relative to the working folder (also "C:name" on the working drive).
            split = {cwd_split.drive, cwd_split.rest + QLatin1Char('\\') + split.rest};
            rooted = true;
        } else if (!rooted) {
            // "D:name" on another drive: taken from that drive's root.
            rooted = true;
        } else {
            // "\name": on the working folder's drive.
            split.drive = cwd_split.drive;
        }
    }

    // The leading backslash that without_dot_segments drops from rest is restored after the drive.
    // Example: \\srv\share\a\..\b gives \\srv\share\b.
    return split.drive + QLatin1Char('\\') + without_dot_segments(split.rest, QLatin1Char('\\'));
}

}  // namespace

// Leading dots go first, so '.bashrc' has no extension. 'a.tar.GZ' gives 'gz' and 'name.' gives an
// empty string.
QString file_extension(const QString& file_name)
{
    const QString name = strip_leading_dots(file_name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return name.mid(dot + 1).toLower();
}

QString normalize_path(const QString& path, PathPlatform platform)
{
    return platform == PathPlatform::Windows ? normalize_windows(path) : normalize_posix(path);
}

QString path_compare_form(const QString& path, PathPlatform platform)
{
    const QString n = normalize_path(path, platform);
    // Windows forms compare without case; POSIX forms keep case.
    return platform == PathPlatform::Windows ? n.toLower() : n;
}

// Example: ' .TXT ; md;; ' gives {'md', 'txt'}, and duplicates merge in the set.
std::set<QString> parse_exts(const QString& text)
{
    std::set<QString> out;
    for (const QString& item : text.split(QLatin1Char(';'))) {
        const QString t = trim_white(item);
        if (t.isEmpty())
            continue;
        out.insert(strip_leading_dots(t).toLower());
    }
    return out;
}

// Names keep their case and inner spaces; only the ends are trimmed.
std::set<QString> parse_dir_names(const QString& text)
{
    std::set<QString> out;
    for (const QString& item : text.split(QLatin1Char(';'))) {
        const QString t = trim_white(item);
        if (!t.isEmpty())
            out.insert(t);
    }
    return out;
}

std::optional<double> parse_float_text(const QString& text)
{
    // Any Unicode decimal digit counts as its ASCII digit; every other
    // character must already be ASCII.
    std::string s;
    const QString trimmed = trim_white(text);
    // Working on code points lets a decimal digit beyond the BMP count too; any other non-ASCII
    // character rejects the text.
    const QList<uint> cps = trimmed.toUcs4();
    s.reserve(static_cast<std::size_t>(cps.size()));
    for (uint cp : cps) {
        if (cp < 128) {
            s.push_back(static_cast<char>(cp));
        } else if (QChar::category(char32_t(cp)) == QChar::Number_DecimalDigit) {
            s.push_back(static_cast<char>('0' + QChar::digitValue(char32_t(cp))));
        } else {
            return std::nullopt;
        }
    }
    if (s.empty())
        return std::nullopt;

    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };

    // Single underscores only between two digits; then dropped.
    if (s.find('_') != std::string::npos) {
        std::string clean;
        char prev = '\0';
        for (char c : s) {
            // Example: 1_000 becomes 1000, while _1, 1_, 1__0 and 1_.5 are rejected.
            if (c == '_') {
                if (!is_digit(prev))
                    return std::nullopt;
            } else {
                if (prev == '_' && !is_digit(c))
                    return std::nullopt;
                clean.push_back(c);
            }
            prev = c;
        }
        if (prev == '_')
            return std::nullopt;
        s = clean;
    }

    std::size_t pos = 0;
    bool negative = false;
    // The sign comes off before the special words, so -inf and +Infinity are accepted; -nan is
    // accepted too but comes back without a sign.
    if (s[pos] == '+' || s[pos] == '-') {
        negative = s[pos] == '-';
        ++pos;
    }
    const std::string body = s.substr(pos);
    std::string lower;
    for (char c : body)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "inf" || lower == "infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (lower == "nan")
        return std::numeric_limits<double>::quiet_NaN();

    // digits [ "." digits ] [ ("e"|"E") [sign] digits ], at least one mantissa digit.
    std::size_t i = 0;
    long long int_digits = 0;       // significant digits before the point
    long long lead_frac_zeros = 0;  // zeros after the point before the first non-zero
    bool seen_nonzero = false;
    std::size_t mantissa_digits = 0;
    // Zeros before the first non-zero digit are not counted in int_digits, so 007.5 counts 1.
    while (i < body.size() && is_digit(body[i])) {
        if (body[i] != '0')
            seen_nonzero = true;
        if (seen_nonzero)
            ++int_digits;
        ++mantissa_digits;
        ++i;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            if (body[i] != '0')
                seen_nonzero = true;
            else if (!seen_nonzero)
                ++lead_frac_zeros;
            ++mantissa_digits;
            ++i;
        }
    }
    if (mantissa_digits == 0)
        return std::nullopt;
    long long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            exp_negative = body[i] == '-';
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            // Digits beyond this size no longer change the exponent, which keeps the sum from
            // overflowing.
            if (exponent < 100000000)
                exponent = exponent * 10 + (body[i] - '0');
            ++exp_digits;
            ++i;
        }
        if (exp_digits == 0)
            return std::nullopt;
        if (exp_negative)
            exponent = -exponent;
    }
    if (i != body.size())
        return std::nullopt;

    double value = 0.0;
    const auto res = std::from_chars(body.data(), body.data() + body.size(), value,
                                     std::chars_format::general);
    // The counts estimate the decimal magnitude. 1e400 gives 1 + 400 > 0, hence infinity;
    // 0.001e-400 gives -2 - 400, hence 0.0; 0.5e309 gives 0 + 309, hence infinity.
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: overflow gives infinity, underflow zero.
        const long long magnitude =
            (int_digits > 0 ? int_digits : -lead_frac_zeros) + exponent;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    // Negating after parsing makes -0 give -0.0 and -1e400 give negative infinity.
    return negative ? -value : value;
}

// Examples: root 3 with grep_id 1 and no word gives #3; grep_id 3 with the word foo gives #3.2:
// foo.
QString grep_tab_label(long long root_id, long long grep_id, const QString& grep_word,
                       bool truncate)
{
    QString label = QLatin1Char('#') + QString::number(root_id);
    if (grep_id != 1)
        label += QLatin1Char('.') + QString::number(grep_id - 1);
    if (!grep_word.isEmpty())
        label += QStringLiteral(": ") + grep_word;
    if (!truncate)
        return label;
    // Lengths count code points, so a character beyond the BMP is never split.
    auto units_of = [&label](qsizetype code_points) {
        qsizetype i = 0;
        for (qsizetype n = 0; n < code_points && i < label.size(); ++n) {
            const bool pair = label.at(i).isHighSurrogate() && i + 1 < label.size() &&
                              label.at(i + 1).isLowSurrogate();
            i += pair ? 2 : 1;
        }
        return i;
    };
    if (units_of(24) == label.size())
        return label;  // 24 code points or fewer
    // 21 code points plus '...' keep a shortened label at 24 characters.
    return label.left(units_of(21)) + QStringLiteral("...");
}

QString format_ts(const QString& raw)
{
    if (raw.isEmpty())
        return QStringLiteral("----/--/--  --:--:--");
    // The pattern is compiled once and shared; only the layout written by stored_ts is rewritten.
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})$"));
    const auto m = re.match(raw);
    if (!m.hasMatch())
        return raw;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // Digit shape alone is not enough: a month of 13 or a day past the month's end returns the raw
    // text unchanged.
    if (!date.isValid() || !time.isValid())
        return raw;
    // The captured digits are reused as written, so zero padding is kept, and two spaces separate
    // the date from the time.
    return m.captured(1) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(3) +
           QStringLiteral("  ") + m.captured(4) + QLatin1Char(':') + m.captured(5) +
           QLatin1Char(':') + m.captured(6);
}

QString stored_ts(const QDateTime& t)
{
    // Writes local time with zero-padded 24-hour fields, the layout that format_ts accepts.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString now_ts()
{
    return stored_ts(QDateTime::currentDateTime());
}

}  // namespace trawlex
