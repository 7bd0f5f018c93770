// The content column's highlights: which characters the stored word matches
// (one rule with the command line's colours), what a narrow cell shows of a
// long line, and that painting puts the highlight on the match in a selected
// row exactly where it is in an unselected one.

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "engine/search/hit_matches.h"
#include "gui/hit_delegate.h"

using namespace trawlex;
using namespace trawlex::gui;

using Ranges = QList<QPair<qsizetype, qsizetype>>;
// Registers HitKind with Qt's meta-type system so that QTest::addColumn<HitKind> and QFETCH can
// carry it through the data rows.
Q_DECLARE_METATYPE(trawlex::HitKind)

namespace {

// Turns the ranges into (start, end) pairs, so QCOMPARE can check them against the Ranges literals
// in the rows and print both lists when they differ.
Ranges as_list(const std::vector<MatchRange>& ranges)
{
    Ranges out;
    for (const MatchRange& r : ranges)
        out.append({r.start, r.end});
    return out;
}

// Cuts out the text each range covers, taking end as exclusive: the range {4, 7} of "foo-FOO-Foo"
// gives "FOO".
QStringList pieces(const QString& text, const std::vector<MatchRange>& ranges)
{
    QStringList out;
    for (const MatchRange& r : ranges)
        out << text.mid(r.start, r.end - r.start);
    return out;
}

}  // namespace

class TestHitDelegate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void match_ranges_of_hits_data();
    void match_ranges_of_hits();
    void shown_cell_cases_data();
    void shown_cell_cases();
    void tooltip_is_bounded_around_the_match();
    void selected_row_highlights_the_same_pixels();
};

// Each row gives the expected ranges as half-open offsets into the content, counted in UTF-16
// units.
void TestHitDelegate::match_ranges_of_hits_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("word");
    QTest::addColumn<HitKind>("kind");
    QTest::addColumn<Ranges>("expected");
    // The match ignores case and finds every occurrence: 0–3, 6–9 and 12–15.
    QTest::newRow("plain, every case") << "Foo x fOO y FOO" << "foo" << HitKind::Text
                                       << Ranges{{0, 3}, {6, 9}, {12, 15}};
    // The word is first taken literally: "a.c" as a pattern would also match "abc" at 4, but only
    // {0, 3} is expected.
    QTest::newRow("plain before pattern") << "a.c abc" << "a.c" << HitKind::Text << Ranges{{0, 3}};
    // "\d+" has no literal occurrence, so it is used as a pattern: "1" at 1–2, "22" at 4–6, "333"
    // at 8–11.
    QTest::newRow("pattern when plain finds none") << "a1 b22 c333" << "\\d+" << HitKind::Text
                                                   << Ranges{{1, 2}, {4, 6}, {8, 11}};
    // "(x" is neither found literally nor a valid pattern, which yields no ranges rather than an
    // error.
    QTest::newRow("broken pattern, no plain match") << "(abc" << "(x" << HitKind::Text << Ranges{};
    // İ lower-cases to i + U+0307: the word "i̇" covers the one İ.
    QTest::newRow("İ lower-cases longer") << "xİy" << QStringLiteral("i\u0307") << HitKind::Text
                                          << Ranges{{1, 2}};
    // The capital ẞ in "STRAẞE" matches the word's ß, and the ranges are offsets into the content:
    // 0–6 and 11–17.
    QTest::newRow("ẞ to ß") << "STRAẞE und Straße" << "straße" << HitKind::Text << Ranges{{0, 6}, {11, 17}};
    // The rule maps Σ to σ everywhere, so a final ς in the word does not match.
    QTest::newRow("Σ at a word's end") << "ΟΔΟΣ" << "οδοσ" << HitKind::Text << Ranges{{0, 4}};
    QTest::newRow("final ς is not σ") << "ΟΔΟΣ" << "οδος" << HitKind::Text << Ranges{};
    // Office hits use the same text rule; each kanji is one UTF-16 unit, so the two matches are
    // 0–2 and 6–8.
    QTest::newRow("workbook cell") << "売上 合計 売上" << "売上" << HitKind::Office << Ranges{{0, 2}, {6, 8}};
    // For binary hits the content is a hex dump, and the word's bytes 42 43 are found as "42 43":
    // each range spans both pairs and the space between them (6–11, 12–17).
    QTest::newRow("binary hex context") << "00 41 42 43 42 43 ff" << "BC" << HitKind::Binary
                                        << Ranges{{6, 11}, {12, 17}};
    // The word is matched through its UTF-8 bytes e3 81 82, so the range 0–8 covers three hex
    // pairs.
    QTest::newRow("binary, UTF-8 bytes") << "e3 81 82 00" << "あ" << HitKind::Binary << Ranges{{0, 8}};
    // A path hit gets no ranges, even though "path" occurs in its content.
    QTest::newRow("path hit") << "[path match]" << "path" << HitKind::Path << Ranges{};
}

void TestHitDelegate::match_ranges_of_hits()
{
    QFETCH(QString, content);
    QFETCH(QString, word);
    QFETCH(HitKind, kind);
    QFETCH(Ranges, expected);
    QCOMPARE(as_list(hit_match_ranges(content, word, kind)), expected);
}

void TestHitDelegate::shown_cell_cases_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("starts");  // what the shown text begins with
    QTest::addColumn<bool>("cut_after");  // whether it ends with "…"
    QTest::addColumn<QStringList>("shown_matches");
    // The match sits 2,000 characters in and is followed by 500 more, so a 300-pixel cell has to
    // drop text on both sides of it.
    const QString far = QString(2000, QLatin1Char('a')) + QStringLiteral("NEEDLE") + QString(500, QLatin1Char('b'));
    QTest::newRow("fits whole") << "one foo two" << "foo" << 400 << "one foo" << false << QStringList{"foo"};
    // The tab is shown as two spaces, and the range is still expected on "foo" in the shown text,
    // so ranges must shift with the expansion.
    QTest::newRow("tab shown as spaces") << "a\tfoo" << "foo" << 400 << "a  foo" << false << QStringList{"foo"};
    QTest::newRow("several matches") << "foo-FOO-Foo" << "foo" << 400 << "foo" << false
                                     << QStringList{"foo", "FOO", "Foo"};
    QTest::newRow("match near the start of a long line")
        << "x needle " + QString(3000, QLatin1Char('z')) << "needle" << 300 << "x needle" << true
        << QStringList{"needle"};
    QTest::newRow("match 2,000 characters in") << far << "needle" << 300 << QStringLiteral("…a") << true
                                               << QStringList{"NEEDLE"};
    // Nothing follows the match, so only the start is cut: the text begins with "…" and does not
    // end with it.
    QTest::newRow("match at the very end") << QString(5000, QLatin1Char('c')) + "needle" << "needle" << 300
                                           << QStringLiteral("…c") << false << QStringList{"needle"};
    // The word is two characters long but the match is the single İ, and the shown range must
    // cover exactly that one character.
    QTest::newRow("İ far right") << QString(3000, QLatin1Char('w')) + "xİy" << QStringLiteral("i\u0307") << 300
                                 << QStringLiteral("…w") << false << QStringList{QStringLiteral("İ")};
}

void TestHitDelegate::shown_cell_cases()
{
    QFETCH(QString, content);
    QFETCH(QString, word);
    QFETCH(int, width);
    QFETCH(QString, starts);
    QFETCH(bool, cut_after);
    QFETCH(QStringList, shown_matches);
    // Widths come from the application font, so the rows check a prefix, the trailing "…" and the
    // marked pieces rather than exact text.
    const QFontMetrics fm(QApplication::font());
    const ShownCell cell = shown_cell(content, hit_match_ranges(content, word, HitKind::Text), fm, width);
    QVERIFY2(cell.text.startsWith(starts), qPrintable(cell.text.left(40)));
    QCOMPARE(cell.text.endsWith(QChar(0x2026)), cut_after);
    // The ranges returned with the cell index into cell.text, not into the content.
    QCOMPARE(pieces(cell.text, cell.ranges), shown_matches);
    // The shown text may be at most two pixels wider than the cell.
    QVERIFY2(fm.horizontalAdvance(cell.text) <= width + 2,
             qPrintable(QString::number(fm.horizontalAdvance(cell.text))));
}

void TestHitDelegate::tooltip_is_bounded_around_the_match()
{
    // 9,000 characters on each side of the match force the tooltip to keep only a window around
    // it, marked with "…" at both ends.
    const QString content = QString(9000, QLatin1Char('a')) + "<b>x&y</b>" + QString(9000, QLatin1Char('z'));
    const QString tip = hit_tooltip(content, hit_match_ranges(content, "x&y", HitKind::Text));
    QVERIFY(tip.size() < 2300);
    // The match is found in the raw "x&y", then escaped for HTML inside the marking span.
    QVERIFY(tip.contains(QStringLiteral("x&amp;y</span>")));  // escaped and marked
    QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;")));
    QVERIFY(tip.contains(QStringLiteral("…aaa")));
    QVERIFY(tip.contains(QStringLiteral("zzz…")));
}

void TestHitDelegate::selected_row_highlights_the_same_pixels()
{
    // Two rows with the same hit, the second selected: the highlight must
    // cover the same columns of pixels in both.
    QStandardItemModel model(2, 8);
    for (int r = 0; r < 2; ++r) {
        model.setData(model.index(r, 1), QStringLiteral("needle"));
        model.setData(model.index(r, 5), QStringLiteral("utf-8"));
        model.setData(model.index(r, 6), QStringLiteral("1"));
        model.setData(model.index(r, 7), QStringLiteral("some text before the needle and after"));
    }
    QTableView view;
    view.setModel(&model);
    // The view parents the delegate, so it is deleted together with the view.
    view.setItemDelegateForColumn(7, new HitDelegate(&view));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Hiding every other column puts column 7 at the left of the viewport, 400 pixels wide.
    for (int c = 0; c < 7; ++c)
        view.setColumnHidden(c, true);
    view.setColumnWidth(7, 400);
    view.resize(500, 200);
    view.selectRow(1);
    // Rendering the viewport into an image lets the test read the painted colours pixel by pixel.
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    view.viewport()->render(&image);
    // Collects the x positions in a row's cell where the checked colour appears, either on the
    // cell's middle line or two pixels below its top.
    auto match_columns = [&](int row) {
        const QRect cell = view.visualRect(model.index(row, 7));
        const int y = cell.center().y();
        QList<int> xs;
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixelColor(x, y) == QColor(0xFF, 0xD6, 0x00) || image.pixelColor(x, cell.top() + 2) == QColor(0xFF, 0xD6, 0x00))
                xs << x;
        return xs;
    };
    const QList<int> plain = match_columns(0);
    // Requiring more than 10 pixels makes sure a highlight was actually painted, so two empty
    // lists cannot pass the comparison below.
    QVERIFY(plain.size() > 10);
    QCOMPARE(match_columns(1), plain);
}

QTEST_MAIN(TestHitDelegate)
#include "test_hit_delegate.moc"
