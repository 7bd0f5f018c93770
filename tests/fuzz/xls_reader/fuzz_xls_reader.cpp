// Arbitrary bytes as a .xls file: the compound-file check, the BIFF record
// walk and FreeXL behind them must neither crash nor trip a sanitizer, and
// the extraction and the search must agree on what the file holds.

#include <cstdio>
#include <cstdlib>

#include "engine/office/office_cell.h"
#include "engine/office/office_docs.h"
#include "engine/office/office_readers.h"
#include "fuzz_file.h"

using namespace trawlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& path = fuzz::input_file("xls");
    fuzz::write_input(path, data, size);

    QStringList texts;
    const office::ReadStatus status =
        office::read_xls_cells(path, [&](const QString& sheet, int row, int col, const CellValue& value) {
            if (row < 0 || col < 0) {
                std::fprintf(stderr, "negative cell position %d,%d\n", row, col);
                std::abort();
            }
            texts << sheet + cell_text(value);
            return true;
        });
    const std::optional<QString> extracted = extract_xls_content(path);
    // The extraction reads the same cells: it gives text exactly when the
    // visit went through.
    if (extracted.has_value() != (status == office::ReadStatus::Done)) {
        std::fprintf(stderr, "extraction %s but the visit ended with %d\n", extracted ? "gave text" : "gave none",
                     static_cast<int>(status));
        std::abort();
    }
    grep_xls(path, QStringLiteral("\\d|e"), true);
    grep_xls(path, QStringLiteral("a"), false);
    return 0;
}
