/*
 * Prints the hits of one stored grep generation. visit_generation hands each StoredHit to a
 * callback, which classifies it with hit_kind and finds its match ranges with hit_match_ranges.
 * The callback then writes either a coloured or plain path:location:content line, or one compact
 * JSON object. cmd_show checks its options and takes the given --key, checked against the
 * database, or else the key of the last hit read from the database. It prints that generation;
 * cmd_grep's --show reuses print_generation.
 */
#include "cli/commands.h"

// show: prints one grep result's hits as editors and scripts read them:
// "path:line:content" (binary hits "path:@offset:hex", Office hits with their
// sheet and cell), or one JSON object per hit.

#include <cstdio>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/cli_support.h"
#include "cli/show.h"
#include "engine/search/hit_matches.h"
#include "engine/store/db.h"
#include "engine/store/grep_store.h"

namespace trawlex::cli {

namespace {

HitKind kind_of(const StoredHit& hit)
{
    return hit_kind(hit.location, hit.codeset);
}

const char* kind_name(HitKind kind)
{
    switch (kind) {
    case HitKind::Text: return "text";
    case HitKind::Binary: return "binary";
    case HitKind::Office: return "office";
    case HitKind::Path: return "path";
    }
    // Reached only for a value outside the listed kinds, which is then reported as text.
    return "text";
}

std::vector<MatchRange> matches_in(const StoredHit& hit, HitKind kind)
{
    return hit_match_ranges(hit.content, hit.word, kind);
}

// The ranges as byte offsets of the UTF-8 text.
nlohmann::ordered_json utf8_ranges(const QString& text, const std::vector<MatchRange>& ranges)
{
    // Match ranges count UTF-16 units of the QString, while JSON readers get UTF-8 bytes. Each
    // start is therefore the UTF-8 length of the text before it, and each end adds the match's own
    // UTF-8 length. Example: in "éab" the range [1,2) becomes [2,3), since é takes two bytes.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const MatchRange& r : ranges) {
        const auto start = QStringView(text).left(r.start).toUtf8().size();
        const auto end = start + QStringView(text).mid(r.start, r.end - r.start).toUtf8().size();
        out.push_back({start, end});
    }
    return out;
}

std::string utf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    // Built with the explicit size so that a NUL inside the text does not cut the string short.
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace

bool colour_wanted(const QString& choice)
{
    if (choice == QLatin1String("always"))
        return true;
    if (choice == QLatin1String("never"))
        return false;
    // Any other choice, in practice auto, colours only when stdout is a terminal.
    return ::isatty(STDOUT_FILENO) != 0;
}

void print_generation(SQLite::Database& conn, const GrepKey& key, const ShowOptions& options)
{
    // ripgrep's colours: path magenta, location green, match bold red.
    const QString path_on = options.colour ? QStringLiteral("\x1b[35m") : QString();
    const QString loc_on = options.colour ? QStringLiteral("\x1b[32m") : QString();
    const QString match_on = options.colour ? QStringLiteral("\x1b[1;31m") : QString();
    const QString off = options.colour ? QStringLiteral("\x1b[0m") : QString();
    visit_generation(conn, key, [&](const StoredHit& hit) {
        const HitKind kind = kind_of(hit);
        const std::vector<MatchRange> ranges = matches_in(hit, kind);
        if (options.json) {
            nlohmann::ordered_json j;
            j["path"] = utf8(hit.path);
            j["kind"] = kind_name(kind);
            // A line or offset is written only when the location parses as an integer. Office hits
            // keep their location as text, and path hits get no location field.
            bool number_ok = false;
            const qlonglong number = hit.location.toLongLong(&number_ok);
            if (kind == HitKind::Text && number_ok)
                j["line"] = number;
            else if (kind == HitKind::Binary && number_ok)
                j["offset"] = number;
            else if (kind == HitKind::Office)
                j["location"] = utf8(hit.location);
            j["codeset"] = utf8(hit.codeset);
            j["text"] = utf8(hit.content);
            j["matches"] = utf8_ranges(hit.content, ranges);
            // Dumped on one line with no indent; invalid UTF-8 is replaced instead of making dump
            // throw.
            put_line(stdout, QString::fromStdString(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
            return true;
        }
        // Binary offsets get an '@' so they read apart from text line numbers.
        const QString location = kind == HitKind::Binary ? QLatin1Char('@') + hit.location : hit.location;
        QString line = path_on + hit.path + off + QLatin1Char(':') + loc_on + location + off + QLatin1Char(':');
        // Copies the text between matches and wraps each match in the match colour, with at
        // marking where the last match ended. Example: "abcabc" with ranges [1,2) and [4,5) gives
        // a, coloured b, ca, coloured b, c.
        qsizetype at = 0;
        for (const MatchRange& r : ranges) {
            line += QStringView(hit.content).mid(at, r.start - at);
            line += match_on;
            line += QStringView(hit.content).mid(r.start, r.end - r.start);
            line += off;
            at = r.end;
        }
        line += QStringView(hit.content).mid(at);
        put_line(stdout, line);
        return true;
    });
}

int cmd_show(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {{QStringLiteral("db"), true},
                                              {QStringLiteral("key"), true},
                                              {QStringLiteral("json"), false},
                                              {QStringLiteral("color"), true}});
    if (!args.positional.isEmpty())
        throw UsageError{Cli::tr("show は引数を取りません")};
    ShowOptions options;
    options.json = args.has(QStringLiteral("json"));
    const QString colour = args.value(QStringLiteral("color")).value_or(QStringLiteral("auto"));
    if (colour != QLatin1String("auto") && colour != QLatin1String("always") && colour != QLatin1String("never"))
        throw UsageError{Cli::tr("--color の値 '%1' が正しくありません (auto, always, never のいずれかを指定してください)").arg(colour)};
    // JSON output never gets escape codes, whatever --color says.
    options.colour = !options.json && colour_wanted(colour);
    std::optional<std::pair<long long, long long>> key;
    if (const auto k = args.value(QStringLiteral("key")))
        key = parse_key(QStringLiteral("key"), *k);

    const ExistingDb db = open_existing_db(args, false);
    // An explicit key is checked before anything is printed.
    if (key)
        require_grep_result(db.path, *key);
    try {
        const auto conn = open_read_conn(db.path);
        // Without --key, the generation of the last hit recorded in the database is shown; a
        // database with none is a failure.
        if (!key) {
            const std::optional<LastHit> last = read_last_hit(*conn);
            if (!last || !last->key)
                throw Failure{Cli::tr("データベースにGrep結果がありません")};
            key = last->key;
        }
        print_generation(*conn, *key, options);
    } catch (const std::exception& e) {
        throw Failure{QString::fromUtf8(e.what())};
    }
    // Flushed so every hit is written out before the exit status is returned.
    std::fflush(stdout);
    return EXIT_OK;
}

}  // namespace trawlex::cli
