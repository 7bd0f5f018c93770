// Arbitrary bytes as a .doc file: libgsf's compound-file reading behind the
// stream reader, the decodings of the stream and the searches over them must
// neither crash nor trip a sanitizer.

#include <cstdio>
#include <cstdlib>

#include "engine/office/office_docs.h"
#include "engine/office/office_readers.h"
#include "fuzz_file.h"

using namespace trawlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& path = fuzz::input_file("doc");
    fuzz::write_input(path, data, size);

    const std::optional<QByteArray> stream = office::read_word_document_stream(path);
    const std::optional<QString> extracted = extract_doc_content(path);
    // The extraction is the stream's decodings: text exactly when there is a
    // stream (none of these inputs comes near the size cap).
    if (stream.has_value() != extracted.has_value()) {
        std::fprintf(stderr, "stream %s but extraction %s\n", stream ? "read" : "absent",
                     extracted ? "gave text" : "gave none");
        std::abort();
    }
    office::read_compound_stream(path, {QStringLiteral("Workbook"), QStringLiteral("1Table")}, 1 << 20);
    grep_doc(path, QStringLiteral("[a-z]{2}"), true);
    grep_doc(path, QStringLiteral("A"), false);
    return 0;
}
