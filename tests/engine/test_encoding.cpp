// Codecs by name, encoding detection and binary search.

#include <QtTest>

#include <unicode/ucsdet.h>

#include "engine/text/charset_detector.h"
#include "engine/search/binary_search.h"
#include "engine/text/encoding_utils.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the byte groups in the tables
// can be separated by spaces for reading.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Builds from explicit chars, so NUL and bytes above 0x7F can be included without a C string
// ending early.
QByteArray bytes_of(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}

// Reads a literal as UTF-8, so the non-ASCII text in the tables becomes the intended characters.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

using Guess = std::optional<QString>;

// A codec's expected behaviour as Python's codec of the same name has it,
// read from tests/fixtures/codecs/<name>.map (see make_jis_maps.py there).
struct JisMap {
    // Maps a byte sequence to the single character it decodes to. A sequence absent from the map
    // is expected to fail.
    QHash<QByteArray, QString> decode;     // d lines
    // Pins the bytes for a code unit where the decode lines alone would not settle them.
    QHash<char16_t, QByteArray> encode;    // e lines
    // Code units that must fail to encode even though some byte sequence decodes to them.
    QSet<char16_t> no_encode;              // n lines
    // Holds pairs of escape bytes and the mode letter that the escape selects.
    QList<QPair<QByteArray, QChar>> modes; // g lines (iso2022_jp)
    // The inverse of decode: every byte sequence that yields a code unit. It is used when no e
    // line settles the encoding.
    QHash<char16_t, QList<QByteArray>> decoded_from;
};

// Each line is a tag followed by hex fields separated by single spaces. Lines with fewer than two
// fields, or starting with '#', are skipped, and a missing map file ends the run with qFatal.
JisMap load_map(const QString& codec)
{
    JisMap m;
    QFile f(fixture_path(QStringLiteral("codecs/%1.map").arg(codec)));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read the map of %s", qPrintable(codec));
    while (!f.atEnd()) {
        const QList<QByteArray> w = f.readLine().trimmed().split(' ');
        if (w.size() < 2 || w[0].startsWith('#'))
            continue;
        // Reads a hex field as a 16-bit code unit.
        const auto cp = [](const QByteArray& h) { return char16_t(h.toUInt(nullptr, 16)); };
        if (w[0] == "d") {
            const QByteArray bytes = QByteArray::fromHex(w[1]);
            // Each d line fills both directions, so one character can collect several byte forms
            // in decoded_from.
            m.decode.insert(bytes, QString(QChar(cp(w[2]))));
            m.decoded_from[cp(w[2])].append(bytes);
        } else if (w[0] == "e") {
            m.encode.insert(cp(w[1]), QByteArray::fromHex(w[2]));
        } else if (w[0] == "n") {
            m.no_encode.insert(cp(w[1]));
        } else if (w[0] == "g") {
            // The mode is the first character of the third field.
            m.modes.append({QByteArray::fromHex(w[1]), QChar::fromLatin1(w[2][0])});
        }
    }
    return m;
}

// The strict decode's result, or a null string when it fails.
QString strict_or_null(const QByteArray& bytes, const QString& name)
{
    try {
        QString s = decode_strict(bytes, name);
        // An empty successful result becomes a non-null empty string, so a null result means only
        // that the decode failed.
        return s.isNull() ? QString(QStringLiteral("")) : s;
    } catch (const CodecError&) {
        return QString();
    }
}

// Turns a CodecError into nullopt, so the expected and actual encodings can be compared as
// optionals.
std::optional<QByteArray> encode_or_none(const QString& text, const QString& name)
{
    try {
        return encode_strict(text, name);
    } catch (const CodecError&) {
        return std::nullopt;
    }
}

QString show(const Guess& g)
{
    // Gives nullopt a readable form, so QCOMPARE prints a meaningful failure on both sides.
    return g ? *g : QStringLiteral("<not text>");
}

}  // namespace

class TestEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detection_data();
    void detection();
    void detection_of_files();
    void detection_of_real_text();
    void round_trip_data();
    void round_trip();
    void detector_names_are_known();
    void unknown_name();
    void strict_decode_rejects_data();
    void strict_decode_rejects();
    void replacing_decode_data();
    void replacing_decode();
    void strict_encode_rejects_data();
    void strict_encode_rejects();
    void jis_two_byte_codecs_data();
    void jis_two_byte_codecs();
    void jis_iso2022();
    void binary_search();
    void binary_search_in_files();
};

void TestEncoding::detection_data()
{
    QTest::addColumn<QByteArray>("sample");
    // The test turns an empty expected value into show(std::nullopt) before comparing.
    QTest::addColumn<QString>("expected");  // empty: not text
    const QByteArray sjis = hex("82b182f182c982bf82cd");     // こんにちは
    const QByteArray utf8 = u8("日本語のテキスト").toUtf8();
    // An empty sample and plain ASCII are both named utf-8-sig.
    QTest::newRow("empty") << QByteArray() << "utf-8-sig";
    QTest::newRow("ascii") << QByteArray("int main() { return 0; }\n") << "utf-8-sig";
    QTest::newRow("ascii with NUL") << QByteArray("abc\0def", 7) << "";
    QTest::newRow("utf-16le with a byte-order mark") << hex("ff fe 61 00 62 00") << "utf-16";
    QTest::newRow("utf-16le without one") << hex("61 00 62 00") << "";
    QTest::newRow("utf-8") << utf8 << "utf-8-sig";
    QTest::newRow("utf-8 with BOM") << hex("efbbbf") + utf8 << "utf-8-sig";
    // A single byte, three bytes, and UTF-8 cut inside a character are still named utf-8-sig, so a
    // sample cut at its end keeps its UTF-8 reading.
    QTest::newRow("one byte") << hex("ff") << "utf-8-sig";
    QTest::newRow("three bytes") << hex("82 a0 ff") << "utf-8-sig";
    QTest::newRow("utf-8 cut in a char") << utf8.chopped(1) << "utf-8-sig";
    QTest::newRow("shift_jis") << sjis << "cp932";
    QTest::newRow("cp932 NEC row 13") << hex("8740 8754") + sjis << "cp932";
    // A Shift_JIS sample ending on a lone lead byte is still named cp932.
    QTest::newRow("shift_jis cut in a char") << sjis + hex("82") << "cp932";
    // あいう in EUC-JP are also half-width katakana in code page 932.
    QTest::newRow("euc_jp read as cp932") << hex("a4a2 a4a4 a4a6") << "cp932";
    // B0 FE: a trail byte that code page 932 does not have.
    QTest::newRow("euc_jp") << hex("b0a1 b0fe a4a2 a4a4 a4a6") << "euc_jp";
    // ISO-2022-JP is named by its escapes into JIS X 0208 (both years) or
    // JIS X 0201 Roman, when it then decodes; without them, or when it does
    // not decode, it is plain 7-bit text.
    QTest::newRow("iso2022_jp") << hex("1b2442 2422 2424 1b2842 0a") << "iso2022_jp";
    QTest::newRow("iso2022_jp 1978") << hex("61 1b2440 2422 1b2842") << "iso2022_jp";
    QTest::newRow("iso2022_jp Roman") << hex("1b284a 5c 1b2842") << "iso2022_jp";
    QTest::newRow("iso2022_jp cut in a pair") << hex("1b2442 2422 24") << "iso2022_jp";
    QTest::newRow("iso2022_jp that does not decode") << hex("1b2442 2120 1b2842") << "utf-8-sig";
    QTest::newRow("other escapes") << hex("1b5b 316d 61 1b5b 306d") << "utf-8-sig";
    // The escapes are found wherever they stand, also after an ESC that
    // begins none of them and as the sample's last bytes; an escape cut
    // short by the sample's end is none.
    QTest::newRow("iso2022_jp after another escape") << hex("1b2842 61 1b2442 2422 1b2842") << "iso2022_jp";
    QTest::newRow("iso2022_jp escape last") << hex("61 1b2842 1b284a") << "iso2022_jp";
    QTest::newRow("escape cut at the end") << hex("61 62 1b24") << "utf-8-sig";
    // This Latin-1 French text is named only by the statistical detector.
    QTest::newRow("detector above threshold")
        << u8("Café crème brûlée, à la façon de ma mère. Les élèves étaient très contents "
              "de la journée passée à la plage.").toLatin1()
        << "ISO-8859-1";
    // A sample that the detector cannot name above its threshold counts as not text.
    QTest::newRow("detector at or below threshold") << hex("01 ff 02 a0 03 ff 04 a0 05 ff") << "";
}

void TestEncoding::detection()
{
    QFETCH(QByteArray, sample);
    QFETCH(QString, expected);
    // Works on an in-memory sample; detect_encoding, used below, takes a file path.
    const Guess got = _guess_encoding_from_bytes(sample);
    QCOMPARE(show(got), expected.isEmpty() ? show(std::nullopt) : expected);
}

void TestEncoding::detection_of_files()
{
    ScopedWorkDir dir;
    // The sample ends one byte into あ; the NUL lies past the sample.
    QByteArray long_utf8(DETECT_SAMPLE_BYTES - 1, 'a');
    // Besides the cut character, this shows that bytes past the sample are not examined: the NUL
    // after あ would otherwise make the file not text.
    long_utf8 += u8("あ").toUtf8() + QByteArray(1, '\0');
    write_bytes(dir.file("long.txt"), long_utf8);
    QCOMPARE(show(detect_encoding(dir.file("long.txt"))), QStringLiteral("utf-8-sig"));

    QByteArray nul_inside(DETECT_SAMPLE_BYTES, 'a');
    // A NUL in the sample's last position makes the file not text, so the sample reaches exactly
    // DETECT_SAMPLE_BYTES bytes.
    nul_inside[DETECT_SAMPLE_BYTES - 1] = '\0';
    write_bytes(dir.file("nul.txt"), nul_inside);
    QCOMPARE(detect_encoding(dir.file("nul.txt")), Guess());

    write_bytes(dir.file("empty.txt"), QByteArray());
    QCOMPARE(show(detect_encoding(dir.file("empty.txt"))), QStringLiteral("utf-8-sig"));
    write_bytes(dir.file("sjis.txt"), hex("82b182f182c982bf82cd0d0a"));
    QCOMPARE(show(detect_encoding(dir.file("sjis.txt"))), QStringLiteral("cp932"));

    // A missing file and a directory both yield no guess rather than an exception.
    QCOMPARE(detect_encoding(dir.file("missing.txt")), Guess());
    QCOMPARE(detect_encoding(dir.path()), Guess());
}

// Running text in legacy encodings, which only the statistical detector can
// name: the name it gives must read the file as its true encoding does.
void TestEncoding::detection_of_real_text()
{
    const QDir dir(fixture_path(QStringLiteral("detect")));
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files);
    // Requiring at least 12 fixtures makes a missing or empty folder fail instead of passing an
    // empty loop.
    QVERIFY(files.size() >= 12);
    for (const QString& file : files) {
        // LANGUAGE.TRUE-ENCODING.txt
        const QString truth = file.section(QLatin1Char('.'), 1, -2);
        const QByteArray bytes = read_bytes(dir.filePath(file));
        const Guess got = detect_encoding(dir.filePath(file));
        QVERIFY2(got, qPrintable(file));
        QVERIFY2(!TRY_ENCODINGS.contains(*got), qPrintable(file));
        QVERIFY2(DETECTOR_NAMES.contains(*got), qPrintable(file + QStringLiteral(": ") + *got));
        // The guess need not equal the true name. A different name passes when its replacing
        // decode gives the same text as a strict decode under the true name.
        QVERIFY2(decode_replace(bytes, *got) == decode_strict(bytes, truth),
                 qPrintable(file + QStringLiteral(" read as ") + *got));
    }
}

void TestEncoding::round_trip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf-8-sig") << "utf-8-sig" << u8("aあ") << hex("61 e38182");
    QTest::newRow("utf-8") << "utf-8" << u8("aあ😀") << hex("61 e38182 f09f9880");
    // Plain utf-8 keeps a leading byte-order mark as U+FEFF, while utf-8-sig drops it.
    QTest::newRow("utf-8 with BOM") << "utf-8" << QChar(0xFEFF) + u8("a") << hex("efbbbf 61");
    // cp932 accepts the bytes that shift_jis rejects below as NEC row 13 and as an IBM extension.
    QTest::newRow("cp932") << "cp932" << u8("あ①ⅰ") << hex("82a0 8740 fa40");
    // ICU's table rotates these three controls; the bytes mean themselves.
    QTest::newRow("cp932 controls") << "cp932" << u8("\x1a\x1c\x7f\t") << hex("1a 1c 7f 09");
    QTest::newRow("Shift_JIS controls") << "Shift_JIS" << u8("\x1a\x1c\x7f") << hex("1a 1c 7f");
    // Half-width katakana take a single byte here.
    QTest::newRow("shift_jis") << "shift_jis" << u8("あ漢ｱ") << hex("82a0 8abf b1");
    QTest::newRow("euc_jp") << "euc_jp" << u8("あ漢ｱ") << hex("a4a2 b4c1 8eb1");
    // The JIS mappings, where ICU's EUC-JP and Microsoft's code page differ.
    QTest::newRow("euc_jp JIS symbols") << "euc_jp" << u8("〜−‖―¢£¬＼") << hex("a1c1 a1dd a1c2 a1bd a1f1 a1f2 a2cc a1c0");
    QTest::newRow("shift_jis JIS symbols") << "shift_jis" << u8("〜−‖―¢£¬＼") << hex("8160 817c 8161 815c 8191 8192 81ca 815f");
    QTest::newRow("iso2022_jp JIS symbols") << "iso2022_jp" << u8("〜−") << hex("1b2442 2141 215d 1b2842");
    // The JIS X 0212 character takes three bytes, led by 8F.
    QTest::newRow("euc_jp JIS X 0212") << "euc_jp" << u8("丂") << hex("8fb0a1");
    QTest::newRow("iso2022_jp") << "iso2022_jp" << u8("aあ") << hex("61 1b2442 2422 1b2842");
    QTest::newRow("utf-16-le") << "utf-16-le" << u8("aあ") << hex("6100 4230");
    QTest::newRow("cp1252") << "cp1252" << u8("€é") << hex("80 e9");
    QTest::newRow("Shift_JIS") << "Shift_JIS" << u8("あ") << hex("82a0");
    QTest::newRow("EUC-KR") << "EUC-KR" << u8("한") << hex("c7d1");
    QTest::newRow("GB18030") << "GB18030" << u8("中") << hex("d6d0");
    QTest::newRow("Big5") << "Big5" << u8("中") << hex("a4a4");
    QTest::newRow("KOI8-R") << "KOI8-R" << u8("Ж") << hex("f6");
    QTest::newRow("IBM424_rtl") << "IBM424_rtl" << u8("א") << hex("41");
    QTest::newRow("IBM420_ltr") << "IBM420_ltr" << u8("ا") << hex("56");
}

void TestEncoding::round_trip()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Each row must agree five ways: the strict encode, the strict decode, the replacing decode,
    // and the replacing decode to UTF-8 in both its QByteArray and QByteArrayView forms. On valid
    // bytes the replacing and strict decodes must match.
    QVERIFY(codec_known(name));
    QCOMPARE(encode_strict(text, name), bytes);
    QCOMPARE(decode_strict(bytes, name), text);
    QCOMPARE(decode_replace(bytes, name), text);
    QCOMPARE(decode_replace_to_utf8(bytes, name), text.toUtf8());
    QCOMPARE(decode_replace_to_utf8(QByteArrayView(bytes), name), text.toUtf8());
}

void TestEncoding::detector_names_are_known()
{
    // A name the detector can give must decode later, or the grep calls the
    // file unreadable. FileLists built with ICU's detector hold its names too.
    QStringList all = DETECTOR_NAMES;
    // The project's own list must hold more than 30 names before ICU's detectable charsets are
    // added to it.
    QVERIFY(all.size() > 30);
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&err);
    QVERIFY(U_SUCCESS(err));
    UEnumeration* names = ucsdet_getAllDetectableCharsets(det, &err);
    QVERIFY(U_SUCCESS(err));
    int32_t len = 0;
    // uenum_next returns null at the end of the list and sets len to the length of each name.
    while (const char* name = uenum_next(names, &len, &err))
        all << QString::fromLatin1(name, len);
    uenum_close(names);
    ucsdet_close(det);
    for (const QString& name : all) {
        QVERIFY2(codec_known(name), qPrintable(name));
        // Decoding "abc" must give text under every name, so each name works in use and not only
        // in codec_known.
        QCOMPARE(decode_replace(QByteArray("abc"), name).isEmpty(), false);
        QVERIFY2(encode_or_none(QStringLiteral("a"), name), qPrintable(name));
    }
    // The UCS-4 orders that ICU lacks.
    QCOMPARE(decode_strict(hex("00004100 00004230"), "X-ISO-10646-UCS-4-2143"), u8("Aあ"));
    QCOMPARE(decode_strict(hex("00410000 30420000"), "X-ISO-10646-UCS-4-3412"), u8("Aあ"));
    QCOMPARE(encode_strict(u8("Aあ"), "X-ISO-10646-UCS-4-3412"), hex("00410000 30420000"));
    // Six bytes end in a partial four-byte unit, so the strict decode fails.
    QVERIFY(strict_or_null(hex("00004100 0000"), "X-ISO-10646-UCS-4-2143").isNull());
}

void TestEncoding::unknown_name()
{
    // The null name, an unknown name, and utf8 spelled in fullwidth letters are all unknown.
    for (const QString& name : {QString(), QStringLiteral("no-such-codec"), u8("ｕｔｆ８")}) {
        QVERIFY(!codec_known(name));
        // Every entry point throws CodecError on an unknown name, including the replacing decodes.
        QVERIFY_THROWS_EXCEPTION(CodecError, decode_strict("abc", name));
        QVERIFY_THROWS_EXCEPTION(CodecError, decode_replace("abc", name));
        QVERIFY_THROWS_EXCEPTION(CodecError, decode_replace_to_utf8("abc", name));
        QVERIFY_THROWS_EXCEPTION(CodecError, encode_strict(QStringLiteral("abc"), name));
    }
}

void TestEncoding::strict_decode_rejects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf-8 shift_jis bytes") << "utf-8" << hex("82a0");
    QTest::newRow("utf-8 truncated") << "utf-8" << hex("61 e381");
    QTest::newRow("utf-8 surrogate") << "utf-8" << hex("eda080");
    QTest::newRow("utf-8 overlong") << "utf-8" << hex("c0af");
    QTest::newRow("utf-8 above U+10FFFF") << "utf-8" << hex("f4908080");
    QTest::newRow("utf-8-sig after BOM") << "utf-8-sig" << hex("efbbbf ff");
    QTest::newRow("cp932 truncated") << "cp932" << hex("61 82");
    QTest::newRow("cp932 unassigned") << "cp932" << hex("8540");
    // A valid lead byte followed by a trail byte outside the allowed range fails.
    QTest::newRow("cp932 bad trail") << "cp932" << hex("8220");
    // Plain shift_jis rejects the extension rows that cp932 accepts.
    QTest::newRow("shift_jis NEC row 13") << "shift_jis" << hex("8740");
    QTest::newRow("shift_jis IBM extension") << "shift_jis" << hex("fa40");
    QTest::newRow("shift_jis user area") << "shift_jis" << hex("f040");
    QTest::newRow("euc_jp lone lead") << "euc_jp" << hex("b0 41");
    QTest::newRow("iso2022_jp 8-bit") << "iso2022_jp" << hex("82a0");
    QTest::newRow("utf-16-le odd length") << "utf-16-le" << hex("6100 62");
    QTest::newRow("utf-16-le lone surrogate") << "utf-16-le" << hex("00d8 6100");
}

void TestEncoding::strict_decode_rejects()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(CodecError, decode_strict(bytes, name));
    // The replacing decode takes the same bytes and marks the damage.
    QVERIFY(decode_replace(bytes, name).contains(QChar(0xFFFD)));
    // The UTF-8 output marks the same damage with EF BF BD, the UTF-8 form of U+FFFD.
    QVERIFY(decode_replace_to_utf8(bytes, name).contains("\xEF\xBF\xBD"));
}

void TestEncoding::replacing_decode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString r(QChar(0xFFFD));
    QTest::newRow("utf-8 bad byte") << "utf-8" << hex("61 ff 62") << u8("a") + r + u8("b");
    // Each incomplete sequence is replaced by one U+FFFD as a whole. e381 and f09080 each become
    // one mark, each followed by A. In the surrogate row every byte is invalid on its own, which
    // gives three marks.
    QTest::newRow("utf-8 maximal subpart") << "utf-8" << hex("e381 41 f09080 41") << r + "A" + r + "A";
    QTest::newRow("utf-8 surrogate") << "utf-8" << hex("eda080") << r + r + r;
    QTest::newRow("utf-8 truncated at end") << "utf-8" << hex("61 e381") << u8("a") + r;
    QTest::newRow("utf-8 keeps BOM") << "utf-8" << hex("efbbbf 61") << QChar(0xFEFF) + u8("a");
    // utf-8-sig strips only the first byte-order mark; the second stays as U+FEFF.
    QTest::newRow("utf-8-sig drops one BOM") << "utf-8-sig" << hex("efbbbf efbbbf 61") << QChar(0xFEFF) + u8("a");
    // CR and CR LF are kept exactly as they are.
    QTest::newRow("no line-break conversion") << "utf-8-sig" << hex("0d0a 0d 0a") << u8("\r\n\r\n");
    // The unassigned 80 and the lone lead byte at the end each give one U+FFFD, while 82a0 between
    // them decodes normally.
    QTest::newRow("cp932") << "cp932" << hex("61 80 82a0 82") << u8("a") + r + u8("あ") + r;
    // As Python's codec: an unassigned pair loses its first byte only.
    QTest::newRow("shift_jis outside JIS X 0208") << "shift_jis" << hex("8740 82a0") << r + u8("@あ");
    // The three-byte 8F sequence cut short at the end gives a single U+FFFD.
    QTest::newRow("euc_jp truncated at end") << "euc_jp" << hex("a1a1 8fa1") << u8("\u3000") + r;
    // After the escape, the unassigned pair gives one U+FFFD and the odd byte left over gives
    // another.
    QTest::newRow("iso2022_jp unassigned pair") << "iso2022_jp" << hex("1b2442 2120 41") << r + r;
    QTest::newRow("utf-16-le lone surrogate") << "utf-16-le" << hex("6100 00d8 6200") << u8("a") + r + u8("b");
    QTest::newRow("iso2022_jp") << "iso2022_jp" << hex("61 ff 62") << u8("a") + r + u8("b");
}

void TestEncoding::replacing_decode()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decode_replace(bytes, name), text);
    QCOMPARE(decode_replace_to_utf8(bytes, name), text.toUtf8());
    QCOMPARE(decode_replace_to_utf8(QByteArrayView(bytes), name), text.toUtf8());
}

void TestEncoding::strict_encode_rejects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("cp932 emoji") << "cp932" << u8("a😀");
    // Only a best-fit mapping would turn these into 5C and 81 60.
    QTest::newRow("cp932 yen sign") << "cp932" << u8("¥");
    QTest::newRow("cp932 wave dash") << "cp932" << u8("〜");
    QTest::newRow("shift_jis NEC row 13") << "shift_jis" << u8("①");
    QTest::newRow("cp1252 kana") << "cp1252" << u8("あ");
    QTest::newRow("iso2022_jp emoji") << "iso2022_jp" << u8("😀");
    QTest::newRow("utf-8 lone surrogate") << "utf-8" << QString(QChar(0xD800));
    QTest::newRow("utf-16-le lone surrogate") << "utf-16-le" << QString(QChar(0xDC00));
}

void TestEncoding::strict_encode_rejects()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(CodecError, encode_strict(text, name));
    // encode_utf8 takes no codec name, so it is checked with fixed text in every row.
    QCOMPARE(encode_utf8(u8("aあ")), hex("61 e38182"));
}

void TestEncoding::jis_two_byte_codecs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("euc_jp") << "euc_jp";
    QTest::newRow("shift_jis") << "shift_jis";
}

// Every one- and two-byte sequence (and for euc_jp every 8F and two bytes)
// decodes, and every character of the BMP encodes, as the map says.
void TestEncoding::jis_two_byte_codecs()
{
    QFETCH(QString, name);
    const JisMap m = load_map(name);
    // More than 7000 decode entries guard against a cut or wrong map passing the walks below.
    QVERIFY(m.decode.size() > 7000);
    // The expected decoding of one byte alone, or null when the byte alone must fail.
    const auto single = [&](int b) { return m.decode.value(QByteArray(1, char(b))); };
    int checked = 0;
    for (int b1 = 0; b1 < 256; ++b1) {
        QCOMPARE(strict_or_null(QByteArray(1, char(b1)), name), single(b1));
        for (int b2 = 0; b2 < 256; ++b2) {
            const QByteArray seq = bytes_of({char(b1), char(b2)});
            QString want = m.decode.value(seq);
            // A pair that is not listed decodes as two singles when both bytes decode alone;
            // otherwise it must fail. For example, 41 42 gives single(0x41) + single(0x42).
            if (want.isNull() && !single(b1).isNull() && !single(b2).isNull())
                want = single(b1) + single(b2);
            const QString got = strict_or_null(seq, name);
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("%1: %2 gives %3, expected %4")
                                     .arg(name, QString::fromLatin1(seq.toHex()),
                                          got.isNull() ? QStringLiteral("failure") : got,
                                          want.isNull() ? QStringLiteral("failure") : want)));
            // After the walk, checked must equal 256 × 256 = 65536, which shows that no pair was
            // skipped.
            ++checked;
        }
    }
    // For euc_jp, 8F followed by each of the 65536 byte pairs must decode exactly as its d line
    // says, or fail when it has none.
    if (name == QLatin1String("euc_jp")) {
        for (int b2 = 0; b2 < 256; ++b2) {
            for (int b3 = 0; b3 < 256; ++b3) {
                const QByteArray seq = bytes_of({char(0x8F), char(b2), char(b3)});
                if (strict_or_null(seq, name) != m.decode.value(seq))
                    QFAIL(qPrintable(name + QStringLiteral(": ") + QString::fromLatin1(seq.toHex())));
            }
        }
    }
    // The expected encoding of each code unit outside the surrogates is its e line if there is
    // one. Otherwise it is none when an n line exists, or the sole d source. A character reached
    // by several byte forms and given no e line must fail.
    for (int cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const char16_t u = char16_t(cp);
        std::optional<QByteArray> want;
        if (m.encode.contains(u))
            want = m.encode.value(u);
        else if (!m.no_encode.contains(u) && m.decoded_from.value(u).size() == 1)
            want = m.decoded_from.value(u).first();
        if (encode_or_none(QString(QChar(u)), name) != want)
            QFAIL(qPrintable(QStringLiteral("%1: U+%2 encodes wrongly").arg(name).arg(cp, 4, 16)));
    }
    // A character outside the BMP and a lone surrogate never encode.
    QVERIFY(!encode_or_none(u8("😀"), name));
    QVERIFY(!encode_or_none(QString(QChar(0xD800)), name));
    QCOMPARE(checked, 65536);
}

void TestEncoding::jis_iso2022()
{
    const QString name = QStringLiteral("iso2022_jp");
    const JisMap m = load_map(name);
    // The map must list 11 escapes with their modes.
    QCOMPARE(m.modes.size(), 11);
    // An escape is ESC followed by one of these bytes; the final checks rely on that set.
    const QByteArray intro = "()$.&";
    // The bytes that stand for themselves in each mode.
    QHash<int, QString> ascii;
    for (int b = 0; b < 0x80; ++b) {
        if (m.decode.contains(QByteArray(1, char(b))))
            ascii.insert(b, m.decode.value(QByteArray(1, char(b))));
    }
    // Only one byte below 0x80 lacks a d line, so 127 bytes stand for themselves.
    QCOMPARE(ascii.size(), 127);  // all but ESC
    // Bytes from 0x80 up are not in ascii, so value() gives null and every lone 8-bit byte must
    // fail.
    for (int b = 0; b < 256; ++b)
        QCOMPARE(strict_or_null(QByteArray(1, char(b)), name), ascii.value(b));

    QHash<QChar, QHash<int, QString>> singles_in;  // by mode
    // Modes A, '-' and R read single bytes as ASCII. R differs only at 5C and 7E, which take
    // whatever the map decodes after 1b284a. In mode K only the listed control bytes below 0x20
    // stand alone.
    singles_in[QLatin1Char('A')] = singles_in[QLatin1Char('-')] = ascii;
    singles_in[QLatin1Char('R')] = ascii;
    singles_in[QLatin1Char('R')][0x5C] = m.decode.value(QByteArray::fromHex("1b284a5c"));
    singles_in[QLatin1Char('R')][0x7E] = m.decode.value(QByteArray::fromHex("1b284a7e"));
    for (int b = 0; b < 0x20; ++b) {
        if (ascii.contains(b))
            singles_in[QLatin1Char('K')][b] = ascii[b];
    }
    // Gives the text a mode's escape followed by b1 b2 must decode to, or null for failure. ESC
    // followed by an escape-start byte is an unfinished escape, and so is a failure.
    const auto expected_pair = [&](QChar mode, int b1, int b2) -> QString {
        if (b1 == 0x1B)  // ESC and a byte that starts no escape pass through
            return intro.contains(char(b2)) ? QString() : QString(QChar(0x1B)) + QChar(b2);
        if (mode == QLatin1Char('K')) {
            // In mode K, a pair listed after the 1b2442 prefix takes precedence over reading the
            // two bytes as singles.
            const QString two = m.decode.value(QByteArray::fromHex("1b2442") + bytes_of({char(b1), char(b2)}));
            if (!two.isNull())
                return two;
        }
        const QHash<int, QString>& singles = singles_in[mode];
        if (singles.contains(b1) && singles.contains(b2))
            return singles[b1] + singles[b2];
        return QString();
    };
    for (const auto& [escape, mode] : m.modes) {
        // An escape alone decodes to an empty string, not to a failure.
        QCOMPARE(strict_or_null(escape, name), QStringLiteral(""));
        // The two-byte set gets the full walk; the others the bytes that matter.
        const bool full = mode == QLatin1Char('K');
        for (int b1 = 0; b1 < 256; ++b1) {
            for (int b2 = 0; b2 < 256; ++b2) {
                // Outside mode K, only pairs starting with ESC, 5C, 7E or an 8-bit byte, or ending
                // in 0x41, are tried.
                if (!full && !(b1 == 0x1B || b1 == 0x5C || b1 == 0x7E || b1 >= 0x80 || b2 == 0x41))
                    continue;
                const QByteArray seq = escape + bytes_of({char(b1), char(b2)});
                const QString want = expected_pair(mode, b1, b2);
                const QString got = strict_or_null(seq, name);
                if (got != want)
                    QFAIL(qPrintable(QStringLiteral("%1 gives %2, expected %3")
                                         .arg(QString::fromLatin1(seq.toHex()),
                                              got.isNull() ? QStringLiteral("failure") : got,
                                              want.isNull() ? QStringLiteral("failure") : want)));
            }
        }
    }
    // Every other escape of three or four bytes fails.
    QSet<QByteArray> listed;
    for (const auto& mode : m.modes)
        listed.insert(mode.first);
    // Every ESC, escape-start byte and following byte must fail unless it is a listed escape. Each
    // unlisted three-byte prefix is then extended by every fourth byte under the same rule.
    for (char x : intro) {
        for (int y = 0; y < 256; ++y) {
            const QByteArray three = QByteArray("\x1b") + x + char(y);
            QCOMPARE(strict_or_null(three, name).isNull(), !listed.contains(three));
            if (listed.contains(three))
                continue;
            for (int z = 0; z < 256; ++z) {
                const QByteArray four = three + char(z);
                if (strict_or_null(four, name).isNull() == listed.contains(four))
                    QFAIL(qPrintable(QString::fromLatin1(four.toHex())));
            }
        }
    }
    // Pass-through lasts up to a final byte; ESC & @ counts only before ESC $ B.
    QCOMPARE(strict_or_null(hex("1b a4 a2 41 42"), name), QString::fromLatin1("\x1b\xa4\xa2" "AB"));
    QCOMPARE(strict_or_null(hex("1b2442 1b41 2422"), name), QString::fromLatin1("\x1b" "A") + u8("あ"));
    QVERIFY(strict_or_null(hex("1b2640 1b2842"), name).isNull());

    // Encoding: each character as its d line, escapes only on a change of set,
    // back to ASCII before ASCII and at the end.
    for (int cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QList<QByteArray> from = m.decoded_from.value(char16_t(cp));
        std::optional<QByteArray> want;
        if (from.size() == 1)
            want = from.first() + "\x1b(B";
        if (encode_or_none(QString(QChar(cp)), name) != want)
            QFAIL(qPrintable(QStringLiteral("U+%1 encodes wrongly").arg(cp, 4, 16)));
    }
    // The two yen signs in a row share one escape, ASCII is restored before "c" and at the end,
    // and each change of set adds an escape.
    QCOMPARE(encode_strict(u8("ab\u3042\u3044c\n\u00a5\u00a5\u3042\u00a5"), name),
             hex("6162 1b2442 2422 2424 1b2842 630a 1b284a 5c5c 1b2442 2422 1b284a 5c 1b2842"));
    // A literal ESC in the text is written as itself.
    QCOMPARE(encode_strict(u8("\x1b\u3042\n"), name), hex("1b 1b2442 2422 1b2842 0a"));
}

void TestEncoding::binary_search()
{
    const auto offsets = [](const std::vector<BinaryMatch>& ms) {
        QList<qint64> out;
        for (const BinaryMatch& m : ms)
            out << m.offset;
        return out;
    };
    const std::vector<BinaryMatch> aa = grep_binary_bytes("aaaa", "aa");
    // Overlapping matches are all reported: "aa" occurs in "aaaa" at 0, 1 and 2.
    QCOMPARE(offsets(aa), (QList<qint64>{0, 1, 2}));
    // The context is lowercase hex, with bytes separated by single spaces.
    QCOMPARE(aa[0].hex_ctx, QStringLiteral("61 61 61 61"));

    // 00..13: a match at 3 has three bytes before it, one ending two bytes
    // before the end has two after it; the middle one has eight on each side.
    QByteArray data;
    for (int i = 0; i < 0x24; ++i)
        data.append(char(i));
    // The context extends up to eight bytes on each side, clipped at the data's edges. For 0304 at
    // offset 3 it runs from 00 (three bytes before) to 0c (eight after the match). For 2021 it
    // ends at 23, two bytes after the match.
    QCOMPARE(offsets(grep_binary_bytes(data, hex("0304"))), QList<qint64>{3});
    QCOMPARE(grep_binary_bytes(data, hex("0304"))[0].hex_ctx,
             QStringLiteral("00 01 02 03 04 05 06 07 08 09 0a 0b 0c"));
    QCOMPARE(grep_binary_bytes(data, hex("2021"))[0].hex_ctx,
             QStringLiteral("18 19 1a 1b 1c 1d 1e 1f 20 21 22 23"));
    QCOMPARE(grep_binary_bytes(data, hex("12"))[0].hex_ctx,
             QStringLiteral("0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a"));

    // Exact bytes: case matters; a one-byte pattern takes its own path.
    QCOMPARE(offsets(grep_binary_bytes(hex("00ff4142 0041"), "A")), (QList<qint64>{2, 5}));
    // Matching is byte-exact, so lowercase "ab" does not find 41 42.
    QCOMPARE(grep_binary_bytes(hex("00ff4142"), "ab").size(), size_t(0));
    QCOMPARE(grep_binary_bytes(hex("00ff4142"), hex("ff41"))[0].hex_ctx, QStringLiteral("00 ff 41 42"));
    // A pattern longer than the data finds nothing.
    QCOMPARE(grep_binary_bytes("ab", "abc").size(), size_t(0));
}

void TestEncoding::binary_search_in_files()
{
    ScopedWorkDir dir;
    QByteArray data = hex("00 01 e3 81 82 02 e3 81 82");
    write_bytes(dir.file("blob.bin"), data);
    // grep_binary reads the file and searches for the UTF-8 bytes of あ, which occur at offsets 2
    // and 6.
    const std::vector<BinaryMatch> hits = grep_binary(dir.file("blob.bin"), u8("あ").toUtf8());
    QCOMPARE(hits.size(), size_t(2));
    QCOMPARE(hits[1].offset, qint64(6));
    // The second match starts six bytes in and ends at the end of the file, so its context is the
    // whole nine-byte file.
    QCOMPARE(hits[1].hex_ctx, QStringLiteral("00 01 e3 81 82 02 e3 81 82"));
    // A missing file and a directory both give no matches rather than an exception.
    QVERIFY(grep_binary(dir.file("missing.bin"), "a").empty());
    QVERIFY(grep_binary(dir.path(), "a").empty());
}

QTEST_GUILESS_MAIN(TestEncoding)
#include "test_encoding.moc"
