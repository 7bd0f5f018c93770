/*
 * Stores the window state as key/value rows in a database's Preference table, each value written
 * as JSON text. encode_value writes that text by hand: it escapes every character outside
 * printable ASCII and writes non-finite doubles as NaN and Infinity. load_prefs_from_db starts
 * from DEFAULT_PREFS and overrides only the keys that set already holds. save_prefs_to_db writes
 * every key of an object state in one transaction.
 */
#include "engine/store/db.h"

// The window state, stored per database in its Preference table.

#include <cmath>
#include <stdexcept>
#include <string>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "engine/store/database.h"
#include "engine/text/numfmt.h"

namespace trawlex {

namespace {

void encode_string(std::string& out, const std::string& utf8)
{
    static const char hex[] = "0123456789abcdef";
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    out.push_back('"');
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                out.push_back(static_cast<char>(c));
            } else {
                // UTF-16 code units: a character beyond the BMP becomes its
                // two surrogate escapes.
                out += "\\u";
                out.push_back(hex[(c >> 12) & 0xF]);
                out.push_back(hex[(c >> 8) & 0xF]);
                out.push_back(hex[(c >> 4) & 0xF]);
                out.push_back(hex[c & 0xF]);
            }
        }
    }
    out.push_back('"');
}

void encode_value(std::string& out, const ojson& v)
{
    switch (v.type()) {
    case ojson::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case ojson::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        break;
    case ojson::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
    case ojson::value_t::number_float: {
        const double d = v.get<double>();
        // These barewords are outside standard JSON; if the parser rejects them on load, the key
        // takes the stored text as a string instead.
        if (std::isnan(d))
            out += "NaN";
        else if (std::isinf(d))
            out += d < 0 ? "-Infinity" : "Infinity";
        else
            out += float_repr(d).toStdString();
        break;
    }
    case ojson::value_t::string:
        encode_string(out, v.get_ref<const std::string&>());
        break;
    case ojson::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first)
                out += ", ";
            first = false;
            encode_value(out, item);
        }
        out.push_back(']');
        break;
    }
    case ojson::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            encode_string(out, it.key());
            out += ": ";
            encode_value(out, it.value());
        }
        out.push_back('}');
        break;
    }
    default:
        // Every remaining kind, null included, is written as null.
        out += "null";
        break;
    }
}

}  // namespace

std::string encode_pref_value(const ojson& value)
{
    std::string out;
    encode_value(out, value);
    return out;
}

ojson load_prefs_from_db(Database& db)
{
    // Starting from the defaults means a key with no row, or with a NULL value, keeps its default.
    ojson state = DEFAULT_PREFS();
    try {
        SQLite::Statement st(db.conn(), "SELECT key, value FROM Preference");
        while (st.executeStep()) {
            const auto key = column_utf8(st.getColumn(0));
            const auto raw = column_utf8(st.getColumn(1));
            if (!key || !raw)
                continue;  // a null value leaves the default in place
            const std::string k(key->constData(), static_cast<std::size_t>(key->size()));
            // Keys absent from the defaults are skipped, so stray rows never add members to the
            // state.
            if (!state.contains(k))
                continue;
            const std::string text(raw->constData(), static_cast<std::size_t>(raw->size()));
            ojson decoded = parse_json_bounded(text);
            // Text that does not parse is kept as a JSON string of that text, passed through
            // QString's UTF-8 conversion.
            if (decoded.is_discarded())
                state[k] = QString::fromUtf8(*raw).toStdString();  // not JSON: the stored text
            else
                state[k] = std::move(decoded);
        }
    } catch (...) {
        // Any failure, such as a Preference table that does not exist, drops the rows already read
        // and returns the plain defaults.
        return DEFAULT_PREFS();
    }
    return state;
}

void save_prefs_to_db(Database& db, const ojson& state)
{
    // A state that is not an object writes nothing.
    if (!state.is_object())
        return;
    try {
        SQLite::Database& conn = db.conn();
        SQLite::Transaction tx(conn);
        SQLite::Statement st(conn, "INSERT OR REPLACE INTO Preference (key, value) VALUES (?, ?)");
        for (auto it = state.begin(); it != state.end(); ++it) {
            st.reset();
            st.bind(1, it.key());
            // Each value is stored as encode_pref_value's text, which load_prefs_from_db parses
            // back.
            st.bind(2, encode_pref_value(it.value()));
            st.exec();
        }
        tx.commit();
    } catch (...) {
        // Nothing of this save remains (the transaction rolls back) and the
        // next change tries again.
    }
}

}  // namespace trawlex
