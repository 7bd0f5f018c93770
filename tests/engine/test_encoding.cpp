// Codecs by name, encoding detection and binary search.

#include <QtTest>

#include <unicode/ucsdet.h>

#include "engine/text/encoding_utils.h"
#include "test_support.h"

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

using Guess = std::optional<QString>;

QString show(const Guess& g)
{
    return g ? *g : QStringLiteral("<not text>");
}

}  // namespace

class TestEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detection_data();
    void detection();
    void detection_of_files();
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
    void binary_search();
    void binary_search_in_files();
};

void TestEncoding::detection_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QString>("expected");  // empty: not text
    const QByteArray sjis = hex("82b182f182c982bf82cd");     // こんにちは
    const QByteArray utf8 = u8("日本語のテキスト").toUtf8();
    QTest::newRow("empty") << QByteArray() << "utf-8-sig";
    QTest::newRow("ascii") << QByteArray("int main() { return 0; }\n") << "utf-8-sig";
    QTest::newRow("ascii with NUL") << QByteArray("abc\0def", 7) << "";
    QTest::newRow("utf-16le with a byte-order mark") << hex("ff fe 61 00 62 00") << "utf-16";
    QTest::newRow("utf-16le without one") << hex("61 00 62 00") << "";
    QTest::newRow("utf-8") << utf8 << "utf-8-sig";
    QTest::newRow("utf-8 with BOM") << hex("efbbbf") + utf8 << "utf-8-sig";
    QTest::newRow("one byte") << hex("ff") << "utf-8-sig";
    QTest::newRow("three bytes") << hex("82 a0 ff") << "utf-8-sig";
    QTest::newRow("utf-8 cut in a char") << utf8.chopped(1) << "utf-8-sig";
    QTest::newRow("shift_jis") << sjis << "cp932";
    QTest::newRow("cp932 NEC row 13") << hex("8740 8754") + sjis << "cp932";
    QTest::newRow("shift_jis cut in a char") << sjis + hex("82") << "cp932";
    // あいう in EUC-JP are also half-width katakana in code page 932.
    QTest::newRow("euc_jp read as cp932") << hex("a4a2 a4a4 a4a6") << "cp932";
    // B0 FE: a trail byte that code page 932 does not have.
    QTest::newRow("euc_jp") << hex("b0a1 b0fe a4a2 a4a4 a4a6") << "euc_jp";
    QTest::newRow("iso2022_jp") << hex("1b2442 2422 2424 1b2842 0a") << "utf-8-sig";
    QTest::newRow("detector above threshold")
        << u8("Café crème brûlée, à la façon de ma mère. Les élèves étaient très contents "
              "de la journée passée à la plage.").toLatin1()
        << "ISO-8859-1";
    QTest::newRow("detector at or below threshold") << hex("01 ff 02 a0 03 ff 04 a0 05 ff") << "";
}

void TestEncoding::detection()
{
    QFETCH(QByteArray, sample);
    QFETCH(QString, expected);
    const Guess got = _guess_encoding_from_bytes(sample);
    QCOMPARE(show(got), expected.isEmpty() ? show(std::nullopt) : expected);
}

void TestEncoding::detection_of_files()
{
    ScopedWorkDir dir;
    // The sample ends one byte into あ; the NUL lies past the sample.
    QByteArray long_utf8(DETECT_SAMPLE_BYTES - 1, 'a');
    long_utf8 += u8("あ").toUtf8() + QByteArray(1, '\0');
    write_bytes(dir.file("long.txt"), long_utf8);
    QCOMPARE(show(detect_encoding(dir.file("long.txt"))), QStringLiteral("utf-8-sig"));

    QByteArray nul_inside(DETECT_SAMPLE_BYTES, 'a');
    nul_inside[DETECT_SAMPLE_BYTES - 1] = '\0';
    write_bytes(dir.file("nul.txt"), nul_inside);
    QCOMPARE(detect_encoding(dir.file("nul.txt")), Guess());

    write_bytes(dir.file("empty.txt"), QByteArray());
    QCOMPARE(show(detect_encoding(dir.file("empty.txt"))), QStringLiteral("utf-8-sig"));
    write_bytes(dir.file("sjis.txt"), hex("82b182f182c982bf82cd0d0a"));
    QCOMPARE(show(detect_encoding(dir.file("sjis.txt"))), QStringLiteral("cp932"));

    QCOMPARE(detect_encoding(dir.file("missing.txt")), Guess());
    QCOMPARE(detect_encoding(dir.path()), Guess());
}

void TestEncoding::round_trip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf-8-sig") << "utf-8-sig" << u8("aあ") << hex("61 e38182");
    QTest::newRow("utf-8") << "utf-8" << u8("aあ😀") << hex("61 e38182 f09f9880");
    QTest::newRow("utf-8 with BOM") << "utf-8" << QChar(0xFEFF) + u8("a") << hex("efbbbf 61");
    QTest::newRow("cp932") << "cp932" << u8("あ①ⅰ") << hex("82a0 8740 fa40");
    QTest::newRow("shift_jis") << "shift_jis" << u8("あ漢ｱ") << hex("82a0 8abf b1");
    QTest::newRow("euc_jp") << "euc_jp" << u8("あ漢ｱ") << hex("a4a2 b4c1 8eb1");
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
    // file unreadable. The Latin recognisers also answer with windows-125x.
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector* det = ucsdet_open(&err);
    QVERIFY(U_SUCCESS(err));
    UEnumeration* names = ucsdet_getAllDetectableCharsets(det, &err);
    QVERIFY(U_SUCCESS(err));
    QStringList all = {"windows-1250", "windows-1251", "windows-1252", "windows-1253",
                       "windows-1254", "windows-1255", "windows-1256"};
    int32_t len = 0;
    while (const char* name = uenum_next(names, &len, &err))
        all << QString::fromLatin1(name, len);
    uenum_close(names);
    ucsdet_close(det);
    QVERIFY(all.size() > 20);
    for (const QString& name : all) {
        QVERIFY2(codec_known(name), qPrintable(name));
        QCOMPARE(decode_replace(QByteArray("abc"), name).isEmpty(), false);
    }
}

void TestEncoding::unknown_name()
{
    for (const QString& name : {QString(), QStringLiteral("no-such-codec"), u8("ｕｔｆ８")}) {
        QVERIFY(!codec_known(name));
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
    QTest::newRow("cp932 bad trail") << "cp932" << hex("8220");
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
    QVERIFY(decode_replace_to_utf8(bytes, name).contains("\xEF\xBF\xBD"));
}

void TestEncoding::replacing_decode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString r(QChar(0xFFFD));
    QTest::newRow("utf-8 bad byte") << "utf-8" << hex("61 ff 62") << u8("a") + r + u8("b");
    QTest::newRow("utf-8 maximal subpart") << "utf-8" << hex("e381 41 f09080 41") << r + "A" + r + "A";
    QTest::newRow("utf-8 surrogate") << "utf-8" << hex("eda080") << r + r + r;
    QTest::newRow("utf-8 truncated at end") << "utf-8" << hex("61 e381") << u8("a") + r;
    QTest::newRow("utf-8 keeps BOM") << "utf-8" << hex("efbbbf 61") << QChar(0xFEFF) + u8("a");
    QTest::newRow("utf-8-sig drops one BOM") << "utf-8-sig" << hex("efbbbf efbbbf 61") << QChar(0xFEFF) + u8("a");
    QTest::newRow("no line-break conversion") << "utf-8-sig" << hex("0d0a 0d 0a") << u8("\r\n\r\n");
    QTest::newRow("cp932") << "cp932" << hex("61 80 82a0 82") << u8("a") + r + u8("あ") + r;
    QTest::newRow("shift_jis outside JIS X 0208") << "shift_jis" << hex("8740 82a0") << r + u8("あ");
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
    QCOMPARE(encode_utf8(u8("aあ")), hex("61 e38182"));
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
    QCOMPARE(offsets(aa), (QList<qint64>{0, 1, 2}));
    QCOMPARE(aa[0].hex_ctx, QStringLiteral("61 61 61 61"));

    // 00..13: a match at 3 has three bytes before it, one ending two bytes
    // before the end has two after it; the middle one has eight on each side.
    QByteArray data;
    for (int i = 0; i < 0x24; ++i)
        data.append(char(i));
    QCOMPARE(offsets(grep_binary_bytes(data, hex("0304"))), QList<qint64>{3});
    QCOMPARE(grep_binary_bytes(data, hex("0304"))[0].hex_ctx,
             QStringLiteral("00 01 02 03 04 05 06 07 08 09 0a 0b 0c"));
    QCOMPARE(grep_binary_bytes(data, hex("2021"))[0].hex_ctx,
             QStringLiteral("18 19 1a 1b 1c 1d 1e 1f 20 21 22 23"));
    QCOMPARE(grep_binary_bytes(data, hex("12"))[0].hex_ctx,
             QStringLiteral("0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a"));

    // Exact bytes: case matters; a one-byte pattern takes its own path.
    QCOMPARE(offsets(grep_binary_bytes(hex("00ff4142 0041"), "A")), (QList<qint64>{2, 5}));
    QCOMPARE(grep_binary_bytes(hex("00ff4142"), "ab").size(), size_t(0));
    QCOMPARE(grep_binary_bytes(hex("00ff4142"), hex("ff41"))[0].hex_ctx, QStringLiteral("00 ff 41 42"));
    QCOMPARE(grep_binary_bytes("ab", "abc").size(), size_t(0));
}

void TestEncoding::binary_search_in_files()
{
    ScopedWorkDir dir;
    QByteArray data = hex("00 01 e3 81 82 02 e3 81 82");
    write_bytes(dir.file("blob.bin"), data);
    const std::vector<BinaryMatch> hits = grep_binary(dir.file("blob.bin"), u8("あ").toUtf8());
    QCOMPARE(hits.size(), size_t(2));
    QCOMPARE(hits[1].offset, qint64(6));
    QCOMPARE(hits[1].hex_ctx, QStringLiteral("00 01 e3 81 82 02 e3 81 82"));
    QVERIFY(grep_binary(dir.file("missing.bin"), "a").empty());
    QVERIFY(grep_binary(dir.path(), "a").empty());
}

QTEST_GUILESS_MAIN(TestEncoding)
#include "test_encoding.moc"
