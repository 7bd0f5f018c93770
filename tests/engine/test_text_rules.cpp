// Rules that need no window: extensions, path forms, option lists, typed
// numbers, generation labels, timestamps, the float text form and CSV.

#include <cmath>
#include <limits>

#include <QDir>
#include <QTest>

#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

// Each slot named with "_data" fills a table of rows, and QtTest runs the slot of the same name
// without that suffix once per row, fetching the columns with QFETCH.
class TestTextRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extension_data();
    void extension();
    void path_forms_data();
    void path_forms();
    void option_lists_data();
    void option_lists();
    void typed_numbers_data();
    void typed_numbers();
    void generation_labels_data();
    void generation_labels();
    void timestamps_data();
    void timestamps();
    void float_text_data();
    void float_text();
    void csv_fields_data();
    void csv_fields();
    void csv_files();
    void csv_unwritable_path_raises();
};

namespace {

// A std::set iterates in sorted order and holds each item once, so the joined string is sorted and
// free of duplicates. An empty item still shows as an empty field: {"", "x"} gives "|x".
QString joined(const std::set<QString>& items)
{
    QStringList list(items.begin(), items.end());
    return list.join(QLatin1Char('|'));
}

}  // namespace

// The expected extension is what follows the last dot, lower-cased beyond ASCII too. It is empty
// when nothing follows that dot or when the only dot leads the name: ".bashrc" gives "", while
// ".eslintrc.json" gives "json".
void TestTextRules::extension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("upper case") << "Main.JAVA" << "java";
    QTest::newRow("two dots") << "archive.tar.gz" << "gz";
    QTest::newRow("dot file") << ".bashrc" << "";
    QTest::newRow("dot file with ext") << ".eslintrc.json" << "json";
    QTest::newRow("no dot") << "README" << "";
    QTest::newRow("trailing dot") << "name." << "";
    QTest::newRow("only dots") << "..." << "";
    QTest::newRow("unicode lower") << "表.ÄÖ" << "äö";
    QTest::newRow("full-width") << "data.ＣＳＶ" << "ｃｓｖ";
}

void TestTextRules::extension()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(file_extension(name), ext);
}

// "normal" is the cleaned path. "compare" is that path lower-cased on Windows and unchanged on
// Posix. On Posix exactly two leading slashes are kept and three fold to one, and ".." at the root
// stays at the root on both platforms.
void TestTextRules::path_forms_data()
{
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normal");   // "{cwd}" stands for the working folder
    QTest::addColumn<QString>("compare");
    const int posix = int(PathPlatform::Posix);
    const int win = int(PathPlatform::Windows);

    QTest::newRow("posix redundant parts") << posix << "/a//b/./c/../D" << "/a/b/D" << "/a/b/D";
    QTest::newRow("posix above root") << posix << "/../x/.." << "/" << "/";
    QTest::newRow("posix trailing slash") << posix << "/a/b/" << "/a/b" << "/a/b";
    QTest::newRow("posix two leading slashes") << posix << "//net/x" << "//net/x" << "//net/x";
    QTest::newRow("posix three leading slashes") << posix << "///x" << "/x" << "/x";
    QTest::newRow("posix relative") << posix << "sub/../Dir" << "{cwd}/Dir" << "{cwd}/Dir";
    QTest::newRow("windows dot-dot") << win << "C:\\A\\..\\b" << "C:\\b" << "c:\\b";
    QTest::newRow("windows slashes") << win << "C:/Users//Me/./Docs/" << "C:\\Users\\Me\\Docs"
                                     << "c:\\users\\me\\docs";
    QTest::newRow("windows above root") << win << "D:\\..\\..\\x" << "D:\\x" << "d:\\x";
    QTest::newRow("windows drive root") << win << "C:\\" << "C:\\" << "c:\\";
    QTest::newRow("windows unc") << win << "\\\\Server\\Share\\a\\..\\B" << "\\\\Server\\Share\\B"
                                 << "\\\\server\\share\\b";
    QTest::newRow("windows japanese") << win << "C:\\データ\\ＡＢＣ" << "C:\\データ\\ＡＢＣ"
                                      << "c:\\データ\\ａｂｃ";
}

void TestTextRules::path_forms()
{
    QFETCH(int, platform);
    QFETCH(QString, path);
    QFETCH(QString, normal);
    QFETCH(QString, compare);
    const auto p = PathPlatform(platform);
    // A relative path resolves against the working folder, which a data row cannot know, so the
    // placeholder is filled here at run time.
    normal.replace(QStringLiteral("{cwd}"), QDir::currentPath());
    compare.replace(QStringLiteral("{cwd}"), QDir::currentPath());
    QCOMPARE(normalize_path(path, p), normal);
    QCOMPARE(path_compare_form(path, p), compare);
}

// The same text is read both ways, split on ';'. Extensions lose their leading dots and are
// lower-cased; folder names keep dots and case. Both trim blanks, ideographic space included, and
// drop blank items. Trimming comes before the dots are stripped, so ". txt" keeps " txt", and
// "..;x" leaves an empty extension beside "x".
void TestTextRules::option_lists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("exts");
    QTest::addColumn<QString>("dirs");
    QTest::newRow("mixed items") << ".TXT;log;;md" << "log|md|txt" << ".TXT|log|md";
    QTest::newRow("duplicates merge") << "java; JAVA ;..Java" << "java" << "..Java|JAVA|java";
    QTest::newRow("ideographic space") << "\u3000md\u3000;\t.Git \n" << "git|md" << ".Git|md";
    QTest::newRow("only dots") << "..;x" << "|x" << "..|x";
    QTest::newRow("space after dot kept") << ". txt" << " txt" << ". txt";
    QTest::newRow("empty") << " ; ;" << "" << "";
}

void TestTextRules::option_lists()
{
    QFETCH(QString, text);
    QFETCH(QString, exts);
    QFETCH(QString, dirs);
    QCOMPARE(joined(parse_exts(text)), exts);
    QCOMPARE(joined(parse_dir_names(text)), dirs);
}

// The value column is read only for valid rows. Any Unicode decimal digit counts as a digit, while
// the point and sign must be ASCII. An underscore must stand between two digits. "inf", "infinity"
// and "nan" match in any case, and a value past the double range becomes an infinity instead of
// being refused.
void TestTextRules::typed_numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("integer") << "1024" << true << 1024.0;
    QTest::newRow("trimmed fraction") << " 1.5 " << true << 1.5;
    QTest::newRow("ideographic spaces") << "\u30001024\u3000" << true << 1024.0;
    QTest::newRow("full-width digits") << "１０２４" << true << 1024.0;
    QTest::newRow("full-width digits, ASCII point") << "１.５" << true << 1.5;
    QTest::newRow("arabic-indic digit") << "\u0663" << true << 3.0;
    QTest::newRow("underscores") << "1_0.0_1e+0_1" << true << 100.1;
    QTest::newRow("leading point") << "+.5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("exponent") << "-1E-3" << true << -0.001;
    QTest::newRow("overflow") << "1e400" << true << inf;
    QTest::newRow("negative overflow") << "-1e400" << true << -inf;
    QTest::newRow("underflow") << "1e-400" << true << 0.0;
    QTest::newRow("inf") << "inf" << true << inf;
    QTest::newRow("infinity any case") << "-Infinity" << true << -inf;
    QTest::newRow("nan") << "NaN" << true << nan;
    QTest::newRow("signed nan") << "+nan" << true << nan;

    QTest::newRow("thousands separator") << "1,024" << false << 0.0;
    QTest::newRow("double underscore") << "1__000" << false << 0.0;
    QTest::newRow("leading underscore") << "_1" << false << 0.0;
    QTest::newRow("trailing underscore") << "1_" << false << 0.0;
    QTest::newRow("underscore before point") << "1_.5" << false << 0.0;
    QTest::newRow("underscore after point") << "1._5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("partial word") << "infinit" << false << 0.0;
    QTest::newRow("bare exponent") << "1e" << false << 0.0;
    QTest::newRow("exponent only") << "e5" << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("full-width point") << "1\uFF0E5" << false << 0.0;
    QTest::newRow("full-width plus") << "\uFF0B1" << false << 0.0;
    QTest::newRow("superscript digit") << "\u00B2" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("inner space") << "1 000" << false << 0.0;
}

void TestTextRules::typed_numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const std::optional<double> got = parse_float_text(text);
    QCOMPARE(got.has_value(), valid);
    // An invalid row ends once has_value() has matched, so its 0.0 is never compared.
    if (!valid)
        return;
    // NaN compares unequal to every value, itself included, so a NaN row is checked by kind rather
    // than by value.
    if (std::isnan(value))
        QVERIFY(std::isnan(*got));
    else
        QCOMPARE(*got, value);
}

// The label is "#" + root, then "." + (grep − 1) when grep exceeds 1, then ": " + word when a word
// is given. For example, (3, 4, "x") gives "#3.3: x". With truncate set, a label over 24 code
// points is cut so that it ends in "...".
void TestTextRules::generation_labels_data()
{
    QTest::addColumn<qlonglong>("root");
    QTest::addColumn<qlonglong>("grep");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<QString>("label");
    QTest::newRow("first generation") << 1LL << 1LL << "" << true << "#1";
    QTest::newRow("narrowing") << 3LL << 2LL << "foo" << true << "#3.1: foo";
    QTest::newRow("fourth generation") << 3LL << 4LL << "x" << true << "#3.3: x";
    // "#1: " + 20 = 24 code points: whole.
    QTest::newRow("24 code points") << 1LL << 1LL << "abcdefghijklmnopqrst" << true
                                    << "#1: abcdefghijklmnopqrst";
    // 4 + 21 = 25 code points exceed 24, so 17 letters are kept and "..." brings the label back to
    // 24.
    QTest::newRow("25 code points") << 1LL << 1LL << "abcdefghijklmnopqrstu" << true
                                    << "#1: abcdefghijklmnopq...";
    // Characters beyond the BMP count once and are never split.
    QTest::newRow("emoji") << 1LL << 1LL << QString("😀").repeated(21) << true
                           << "#1: " + QString("😀").repeated(17) + "...";
    QTest::newRow("whole form") << 12LL << 3LL << "検索語が長くなる場合の例として使うテキストです" << false
                                << "#12.2: 検索語が長くなる場合の例として使うテキストです";
}

void TestTextRules::generation_labels()
{
    QFETCH(qlonglong, root);
    QFETCH(qlonglong, grep);
    QFETCH(QString, word);
    QFETCH(bool, truncate);
    QFETCH(QString, label);
    QCOMPARE(grep_tab_label(root, grep, word, truncate), label);
}

// Only a real date in the stored "yyyy-MM-dd HH:mm:ss" form is shown with slashes and two spaces.
// An impossible date, a fraction or other text is returned as given, and an empty value becomes a
// placeholder of dashes.
void TestTextRules::timestamps_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stored form") << "2024-05-01 09:03:07" << "2024/05/01  09:03:07";
    QTest::newRow("empty") << "" << "----/--/--  --:--:--";
    QTest::newRow("other text") << "yesterday" << "yesterday";
    QTest::newRow("impossible date") << "2024-02-30 10:00:00" << "2024-02-30 10:00:00";
    QTest::newRow("with fraction") << "2024-05-01 09:03:07.5" << "2024-05-01 09:03:07.5";
}

void TestTextRules::timestamps()
{
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(format_ts(raw), shown);
    // These checks repeat for every row. stored_ts drops the 999 milliseconds rather than rounding
    // them into the next second.
    QCOMPARE(format_ts(QString()), QStringLiteral("----/--/--  --:--:--"));
    QCOMPARE(stored_ts(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 999))),
             QStringLiteral("2024-03-05 14:07:09"));
    // The shown form is 10 + 2 + 8 = 20 characters, so this length shows that now_ts() writes the
    // stored form that format_ts reformats.
    QCOMPARE(format_ts(now_ts()).size(), 20);
}

// Each value takes the shortest digits that read back to it. Whole positional values get ".0".
// From 1e-4 up to 1e15 the number is written positionally; outside that range it uses an exponent
// with a sign and at least two digits.
void TestTextRules::float_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1024.0 << "1024.0";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("shortest") << 0.1 << "0.1";
    QTest::newRow("small positional") << 0.0001 << "0.0001";
    QTest::newRow("small exponent") << 0.00001 << "1e-05";
    QTest::newRow("small with digits") << 1.5e-7 << "1.5e-07";
    QTest::newRow("largest positional") << 1e15 << "1000000000000000.0";
    QTest::newRow("large exponent") << 1e16 << "1e+16";
    QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    QTest::newRow("negative") << -2.5 << "-2.5";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
}

void TestTextRules::float_text()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(float_repr(value), text);
}

// A field is quoted only when it holds a comma, a quote, a line feed or a carriage return, and any
// quote inside is doubled. Spaces, tabs and non-ASCII text stay as they are.
void TestTextRules::csv_fields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "abc" << QByteArray("abc");
    QTest::newRow("spaces") << " a b " << QByteArray(" a b ");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
    QTest::newRow("tab") << "a\tb" << QByteArray("a\tb");
    QTest::newRow("japanese") << "日本語" << QByteArray("日本語");
}

void TestTextRules::csv_fields()
{
    QFETCH(QString, text);
    // The null becomes an empty field, which is why the record starts with ','. For example, "a,b"
    // gives `,"a,b",42` followed by CR LF.
    QFETCH(QByteArray, field);
    // Between a null and an integer, so separators and the record end show too.
    QCOMPARE(csv_record({std::monostate{}, text, 42LL}), QByteArray(",") + field + ",42\r\n");
}

// Every file starts with the UTF-8 byte order mark and the header row, even when there are no rows
// at all.
void TestTextRules::csv_files()
{
    ScopedWorkDir wd;
    const QStringList headers = {"No", "file path", "content"};
    write_csv(wd.file("empty.csv"), headers, {});
    QCOMPARE(read_bytes(wd.file("empty.csv")), QByteArray("\xEF\xBB\xBFNo,file path,content\r\n"));

    {
        CsvWriter w(wd.file("rows.csv"), headers);
        w.write_row({1LL, QStringLiteral("C:\\a,b.txt"), QStringLiteral("x\r\ny")});
        w.write_row({-7LL, std::monostate{}, QString()});
        // The writer is closed, and then destroyed at the end of the block, before the file is
        // read back.
        w.close();
    }
    QCOMPARE(read_bytes(wd.file("rows.csv")),
             QByteArray("\xEF\xBB\xBFNo,file path,content\r\n"
                        "1,\"C:\\a,b.txt\",\"x\r\ny\"\r\n"
                        "-7,,\r\n"));

    // An existing file is replaced, not appended to.
    write_csv(wd.file("rows.csv"), {"a"}, {{QString()}});
    // In the "-7" row an empty text between separators is written bare. Here, as the only field,
    // it becomes "", so the row does not read as a blank line.
    QCOMPARE(read_bytes(wd.file("rows.csv")), QByteArray("\xEF\xBB\xBF" "a\r\n\"\"\r\n"));
}

// Missing parent folders are not created: the write fails with std::runtime_error.
void TestTextRules::csv_unwritable_path_raises()
{
    ScopedWorkDir wd;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             write_csv(wd.file("no/such/folder/x.csv"), {"a"}, {}));
    // A folder standing at the file's path makes the writer's constructor throw as well.
    QVERIFY(QDir().mkpath(wd.file("folder.csv")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, CsvWriter(wd.file("folder.csv"), {"a"}));
}

// Builds a main that runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTextRules)
#include "test_text_rules.moc"
