/*
 * Finds every occurrence, overlaps included, of a byte pattern in bytes in memory or in a file,
 * each reported by its offset and a hex rendering of up to CONTEXT_BYTES bytes on each side. The
 * in-memory search uses memchr for a one-byte pattern, memmem under glibc, and otherwise a
 * Boyer-Moore-Horspool searcher. The file search reads in chunks and keeps a sliding window of the
 * file. It examines a match start only once the bytes after it are read, so results do not depend
 * on where chunks end. Read errors and exceptions give an empty result.
 */
#include "engine/search/binary_search.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <QFile>

#include "engine/jobs/file_reading.h"

namespace trawlex {

namespace {

// The bytes d[from, to) as lower-case hex pairs separated by spaces.
QString hex_context(const uchar* d, qint64 from, qint64 to)
{
    static const char digits[] = "0123456789abcdef";
    QString hex;
    // Two digits per byte plus one space between bytes: 3 bytes give 8 characters, "0a 1b 2c".
    hex.resize((to - from) * 3 - 1);
    QChar* out = hex.data();
    for (qint64 i = from; i < to; ++i) {
        if (i > from)
            *out++ = QLatin1Char(' ');
        *out++ = QLatin1Char(digits[d[i] >> 4]);
        *out++ = QLatin1Char(digits[d[i] & 0x0F]);
    }
    return hex;
}

}  // namespace

std::vector<BinaryMatch> grep_binary_bytes(QByteArrayView data, QByteArrayView pattern_bytes)
{
    std::vector<BinaryMatch> matches;
    const qsizetype n = data.size();
    const qsizetype m = pattern_bytes.size();
    if (m == 0 || m > n)
        return matches;
    const uchar* d = reinterpret_cast<const uchar*>(data.data());

    auto record = [&](qsizetype p) {
        // The context is clipped to the data. With n = 100 and m = 2, a match at 3 gives from 0
        // and to 13.
        const qsizetype from = std::max<qsizetype>(0, p - CONTEXT_BYTES);
        const qsizetype to = std::min<qsizetype>(n, p + m + CONTEXT_BYTES);
        matches.push_back(BinaryMatch{p, hex_context(d, from, to)});
    };

    const char* const begin = data.data();
    const char* const end = begin + n;
    if (m == 1) {
        const char c = pattern_bytes[0];
        for (const char* p = begin; p < end;) {
            const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
            if (!hit)
                break;
            const char* h = static_cast<const char*>(hit);
            record(h - begin);
            // Resuming one byte past the hit lets every later start be found, so overlapping
            // matches are kept.
            p = h + 1;
        }
        return matches;
    }
#if defined(__GLIBC__)
    // glibc's memmem is a vectorised two-way search: faster than a generic one.
    for (const char* p = begin; p + m <= end;) {
        const void* hit = memmem(p, static_cast<size_t>(end - p), pattern_bytes.data(),
                                 static_cast<size_t>(m));
        if (!hit)
            break;
        const char* h = static_cast<const char*>(hit);
        record(h - begin);
        p = h + 1;  // overlapping matches count too
    }
#else
    const std::boyer_moore_horspool_searcher searcher(pattern_bytes.begin(), pattern_bytes.end());
    for (const char* p = begin; p < end;) {
        const auto hit = searcher(p, end);
        // The searcher returns end as the first of its pair when the pattern does not occur in [p,
        // end).
        if (hit.first == end)
            break;
        record(hit.first - begin);
        p = hit.first + 1;  // overlapping matches count too
    }
#endif
    return matches;
}

std::vector<BinaryMatch> grep_binary(const QString& path, const QByteArray& pattern_bytes)
{
    return grep_binary_chunked(path, pattern_bytes, BINARY_CHUNK_BYTES);
}

std::vector<BinaryMatch> grep_binary_chunked(const QString& path, const QByteArray& pattern_bytes,
                                             qint64 chunk_bytes)
{
    try {
        QFile file;
        if (!readable_regular_file(path, file))
            return {};
        const qint64 m = pattern_bytes.size();
        if (m == 0)
            return {};
        std::vector<BinaryMatch> matches;
        // Invariant: buf holds the file bytes [buf_off, buf_end). next is the first start not yet
        // examined.
        QByteArray buf;       // the file's bytes from buf_off on
        qint64 buf_off = 0;
        qint64 next = 0;      // file offset of the next start to look at
        bool eof = false;
        while (!eof) {
            // A chunk size of zero or less is raised to 1 so that each read still makes progress.
            const QByteArray more = file.read(std::max<qint64>(chunk_bytes, 1));
            // An error discards the matches found so far.
            if (file.error() != QFileDevice::NoError)
                return {};  // as if the file could not be read at all
            eof = more.isEmpty() || file.atEnd();
            buf += more;
            const qint64 buf_end = buf_off + buf.size();
            // Starts whose context after the match is all read (or the file ended).
            const qint64 last_start = eof ? buf_end - m : buf_end - m - CONTEXT_BYTES;
            const uchar* d = reinterpret_cast<const uchar*>(buf.constData());
            for (qint64 pos = next; pos <= last_start;) {
                const qint64 hit = QByteArrayView(buf).indexOf(pattern_bytes, pos - buf_off);
                // A hit past last_start is left alone. next stops at last_start + 1, so that hit
                // is found again in a later round once its trailing context is read.
                if (hit < 0 || buf_off + hit > last_start)
                    break;
                const qint64 p = buf_off + hit;
                const qint64 from = std::max<qint64>(0, p - CONTEXT_BYTES) - buf_off;
                const qint64 to = std::min<qint64>(buf_end, p + m + CONTEXT_BYTES) - buf_off;
                matches.push_back(BinaryMatch{p, hex_context(d, from, to)});
                pos = p + 1;
            }
            // When the buffer is too short to examine any start, last_start is below next, and
            // next stays where it is.
            next = std::max(next, last_start + 1);
            // Keep the context before the next start; drop the rest.
            const qint64 drop = next - CONTEXT_BYTES - buf_off;
            if (drop > 0) {
                buf.remove(0, static_cast<qsizetype>(std::min<qint64>(drop, buf.size())));
                buf_off += std::min<qint64>(drop, buf_end - buf_off);
            }
        }
        return matches;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace trawlex
