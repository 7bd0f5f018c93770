// The row model behind every table, over a FileList of many pages: each row
// shows its own stored cells wherever it falls in the model's pages, in the
// whole table and in one that an exact column filter made shorter, whose
// values differ from the kept ones only in their last character.

#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/store/database.h"
#include "engine/store/db.h"
#include "gui/table_models.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

// Far more rows than one page of cells, also after a filter keeps a quarter.
constexpr int ROWS = 1200;

// Extension of FileList row i (FileID i + 1): pairs that differ only in the
// last character, ASCII and full-width, stored in both cases.
const QStringList EXTENSIONS = {QStringLiteral("txt"), QStringLiteral("TXA"), QStringLiteral("ｔｘｔ"),
                                QStringLiteral("ＴＸＡ")};

QString name_of(int i)
{
    return QStringLiteral("f%1.%2").arg(i).arg(EXTENSIONS[i % EXTENSIONS.size()]);
}

}  // namespace

class TestTableModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { work_.reset(); }
    void rows_on_every_page_data();
    void rows_on_every_page();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestTableModels::initTestCase()
{
    work_ = std::make_unique<ScopedWorkDir>();
    init_db();
    auto conn = get_conn();
    SQLite::Transaction tx(*conn);
    SQLite::Statement q(*conn, "INSERT INTO FileList (fullpath, filename, extension) VALUES (?, ?, ?)");
    for (int i = 0; i < ROWS; ++i) {
        q.bind(1, ("/d/" + name_of(i)).toStdString());
        q.bind(2, name_of(i).toStdString());
        q.bind(3, EXTENSIONS[i % EXTENSIONS.size()].toStdString());
        q.exec();
        q.reset();
    }
    tx.commit();
}

void TestTableModels::rows_on_every_page_data()
{
    QTest::addColumn<QString>("filter");  // on the extension column; empty for none
    QTest::addColumn<QList<int>>("kept");  // the EXTENSIONS entries whose rows stay
    QTest::newRow("whole table") << QString() << QList<int>{0, 1, 2, 3};
    QTest::newRow("txt, not TXA") << QStringLiteral("txt") << QList<int>{0};
    QTest::newRow("txa, not txt") << QStringLiteral("txa") << QList<int>{1};
    QTest::newRow("TXA, not txt") << QStringLiteral("TXA") << QList<int>{1};
    QTest::newRow("ｔｘｔ, not ＴＸＡ") << QStringLiteral("ｔｘｔ") << QList<int>{2};
    QTest::newRow("ｔｘａ, not ｔｘｔ") << QStringLiteral("ｔｘａ") << QList<int>{3};
    QTest::newRow("one short") << QStringLiteral("tx") << QList<int>{};
    QTest::newRow("one over") << QStringLiteral("txtt") << QList<int>{};
}

void TestTableModels::rows_on_every_page()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, kept);
    std::vector<int64_t> expected;
    for (int i = 0; i < ROWS; ++i)
        if (kept.contains(int(i % EXTENSIONS.size())))
            expected.push_back(i + 1);
    std::vector<int64_t> keys;
    {
        auto conn = get_conn();
        keys = filter.isEmpty() ? read_filelist_keys(*conn) : read_filelist_keys(*conn, 3, filter);
    }
    QCOMPARE(keys, expected);

    RowsModel model(RowTable::FileList);
    model.set_rows(std::make_shared<Database>(get_db_path()), keys);
    QCOMPARE(model.rowCount(), int(keys.size()));
    // Every row, forwards and then backwards, so each page is read both
    // fresh and again from what the model keeps.
    const int n = model.rowCount();
    std::vector<int> order(size_t(2 * n));
    for (int r = 0; r < n; ++r)
        order[size_t(r)] = order[size_t(2 * n - 1 - r)] = r;
    for (int r : order) {
        const int i = int(keys[size_t(r)] - 1);
        const QString where = QStringLiteral("row %1").arg(r);
        QVERIFY2(model.data(model.index(r, 1)).toString() == "/d/" + name_of(i), qPrintable(where));
        QVERIFY2(model.data(model.index(r, 2)).toString() == name_of(i), qPrintable(where));
    }
}

QTEST_GUILESS_MAIN(TestTableModels)
#include "test_table_models.moc"
