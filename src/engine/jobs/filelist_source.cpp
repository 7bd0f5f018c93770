/*
 * Turns the file-list parameters into compact JSON and back, so the parameters that made a stored
 * list can be read again, and restores them into the window's state. Encoding writes every field
 * under a fixed key. Decoding requires only an object with a folders array and reads every other
 * key leniently, leaving FileListParams' own values for what is missing or of the wrong kind. The
 * log notes carry what was typed in the extension and directory boxes, and apply_filelist_source
 * prefers that text over the parsed sets when it parses back to the same sets.
 * same_filelist_source compares two parameter sets field by field, and dates by their
 * milliseconds.
 */
#include "engine/jobs/filelist_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "engine/store/filelist_store.h"
#include "engine/text/text_rules.h"

namespace trawlex {

namespace {

QJsonArray to_array(const std::set<QString>& items)
{
    QJsonArray out;
    for (const QString& s : items)
        out.append(s);
    return out;
}

// A value that is not an array gives an empty set. Items that are not strings become empty
// strings, and duplicates collapse into one.
std::set<QString> to_set(const QJsonValue& v)
{
    std::set<QString> out;
    for (const QJsonValue& item : v.toArray())
        out.insert(item.toString());
    return out;
}

// An absent value becomes JSON null, which to_optional_number reads back as absent.
QJsonValue optional_number(const std::optional<double>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

std::optional<double> to_optional_number(const QJsonValue& v)
{
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

}  // namespace

QByteArray encode_filelist_source(const FileListParams& p)
{
    QJsonObject o;
    // Folders keep their order and any duplicates, unlike the extension sets.
    o[QStringLiteral("folders")] = QJsonArray::fromStringList(p.folders);
    o[QStringLiteral("include_exts")] = to_array(p.include_exts);
    o[QStringLiteral("exclude_exts")] = to_array(p.exclude_exts);
    o[QStringLiteral("text_only")] = p.text_only;
    o[QStringLiteral("import_text")] = p.import_text;
    o[QStringLiteral("date_filter")] = p.date_filter;
    // Milliseconds as text: a double holds them exactly, but the text says so.
    o[QStringLiteral("date_value")] = p.date_value && p.date_value->isValid()
                                          ? QJsonValue(QString::number(p.date_value->toMSecsSinceEpoch()))
                                          : QJsonValue();
    o[QStringLiteral("date_direction")] = p.date_direction;
    o[QStringLiteral("exclude_special_dirs")] = p.exclude_special_dirs;
    o[QStringLiteral("special_dirs_list")] = p.special_dirs_list ? QJsonValue(to_array(*p.special_dirs_list))
                                                                 : QJsonValue();
    o[QStringLiteral("exclude_hidden_files")] = p.exclude_hidden_files;
    o[QStringLiteral("path_filter_checked")] = p.path_filter_checked;
    o[QStringLiteral("path_filter_value")] = p.path_filter_value;
    o[QStringLiteral("path_filter_regex")] = p.path_filter_regex;
    o[QStringLiteral("size_filter_checked")] = p.size_filter_checked;
    o[QStringLiteral("size_filter_kb")] = optional_number(p.size_filter_kb);
    o[QStringLiteral("import_size_limit_checked")] = p.import_size_limit_checked;
    o[QStringLiteral("import_size_limit_kb")] = optional_number(p.import_size_limit_kb);
    o[QStringLiteral("import_office_text")] = p.import_office_text;
    // The qint64 cap goes as text, like the date, and decoding reads it back with toLongLong.
    o[QStringLiteral("stored_text_cap")] = QString::number(p.stored_text_cap);
    o[QStringLiteral("log_notes")] = QJsonObject::fromVariantMap(p.log_notes);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<FileListParams> decode_filelist_source(const QByteArray& source)
{
    // Malformed JSON or anything but an object gives nullopt, and so does a folders value that is
    // missing or not an array.
    const QJsonDocument doc = QJsonDocument::fromJson(source);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("folders")).isArray())
        return std::nullopt;
    FileListParams p;
    for (const QJsonValue& f : o.value(QStringLiteral("folders")).toArray())
        p.folders << f.toString();
    p.include_exts = to_set(o.value(QStringLiteral("include_exts")));
    p.exclude_exts = to_set(o.value(QStringLiteral("exclude_exts")));
    p.text_only = o.value(QStringLiteral("text_only")).toBool();
    p.import_text = o.value(QStringLiteral("import_text")).toBool();
    p.date_filter = o.value(QStringLiteral("date_filter")).toBool();
    const QJsonValue date = o.value(QStringLiteral("date_value"));
    // A date string that does not parse as a number becomes 0 ms (the epoch), not an absent date.
    if (date.isString())
        p.date_value = QDateTime::fromMSecsSinceEpoch(date.toString().toLongLong());
    p.date_direction = o.value(QStringLiteral("date_direction")).toString();
    p.exclude_special_dirs = o.value(QStringLiteral("exclude_special_dirs")).toBool();
    const QJsonValue special = o.value(QStringLiteral("special_dirs_list"));
    // A null or missing value keeps special_dirs_list absent, which is distinct from an empty
    // list.
    if (special.isArray())
        p.special_dirs_list = to_set(special);
    p.exclude_hidden_files = o.value(QStringLiteral("exclude_hidden_files")).toBool();
    p.path_filter_checked = o.value(QStringLiteral("path_filter_checked")).toBool();
    p.path_filter_value = o.value(QStringLiteral("path_filter_value")).toString();
    p.path_filter_regex = o.value(QStringLiteral("path_filter_regex")).toBool();
    p.size_filter_checked = o.value(QStringLiteral("size_filter_checked")).toBool();
    p.size_filter_kb = to_optional_number(o.value(QStringLiteral("size_filter_kb")));
    p.import_size_limit_checked = o.value(QStringLiteral("import_size_limit_checked")).toBool();
    p.import_size_limit_kb = to_optional_number(o.value(QStringLiteral("import_size_limit_kb")));
    p.import_office_text = o.value(QStringLiteral("import_office_text")).toBool();
    bool ok = false;
    // When the text does not parse, the cap keeps the value FileListParams starts with.
    const qint64 cap = o.value(QStringLiteral("stored_text_cap")).toString().toLongLong(&ok);
    if (ok)
        p.stored_text_cap = cap;
    p.log_notes = o.value(QStringLiteral("log_notes")).toObject().toVariantMap();
    return p;
}

// Records the extension mode and the texts as typed, so a restore can show them even when the
// parsed sets are empty or differ from the text.
QVariantMap filelist_log_notes(const FileListLogInputs& in)
{
    QString mode = QStringLiteral("none");
    if (in.ext_mode == ExtensionMode::Include)
        mode = QStringLiteral("include");
    else if (in.ext_mode == ExtensionMode::Exclude)
        mode = QStringLiteral("exclude");
    return {{QStringLiteral("ext_mode"), mode},
            {QStringLiteral("include_text"), in.include_text},
            {QStringLiteral("exclude_text"), in.exclude_text},
            {QStringLiteral("special_dirs_text"), in.special_dirs_text}};
}

FileListLogInputs filelist_log_inputs(const QVariantMap& notes)
{
    FileListLogInputs in;
    // Any other or missing mode leaves ext_mode as FileListLogInputs starts it.
    const QString mode = notes.value(QStringLiteral("ext_mode")).toString();
    if (mode == QLatin1String("include"))
        in.ext_mode = ExtensionMode::Include;
    else if (mode == QLatin1String("exclude"))
        in.ext_mode = ExtensionMode::Exclude;
    in.include_text = notes.value(QStringLiteral("include_text")).toString();
    in.exclude_text = notes.value(QStringLiteral("exclude_text")).toString();
    in.special_dirs_text = notes.value(QStringLiteral("special_dirs_text")).toString();
    return in;
}

std::optional<FileListParams> stored_filelist_source(SQLite::Database& conn)
{
    // No stored source, or one that does not decode, gives nullopt.
    const std::optional<QByteArray> source = read_refresh_source(conn);
    return source ? decode_filelist_source(*source) : std::nullopt;
}

void apply_filelist_source(const FileListParams& source, WindowState& state)
{
    const FileListLogInputs typed = filelist_log_inputs(source.log_notes);
    const auto joined = [](const std::set<QString>& items) {
        // The set is ordered, so the joined text is sorted and separated by ';'. For example,
        // {cpp, h} gives "cpp;h".
        return QStringList(items.begin(), items.end()).join(QStringLiteral(";"));
    };
    // Shortest text that reads back as the same number.
    const auto number = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    state.folder = source.folders;
    state.include_checked = !source.include_exts.empty();
    // Exclude is ticked only when include is not, so a source with both sets nonempty shows as
    // include.
    state.exclude_checked = !state.include_checked && !source.exclude_exts.empty();
    if (!state.include_checked && !state.exclude_checked) {
        // Nothing filtered: an empty list ticked (the texts typed kept) or none.
        state.include_checked = typed.ext_mode == ExtensionMode::Include;
        state.exclude_checked = typed.ext_mode == ExtensionMode::Exclude;
    }
    // A list not used keeps its text as typed, or (no notes) the panel's.
    const bool noted = source.log_notes.contains(QStringLiteral("ext_mode"));
    // When the set is used, the typed text is kept as written if parse_exts of it equals the set;
    // otherwise the text becomes the joined set. For example, a set {cpp, h} whose typed text no
    // longer parses to it shows as "cpp;h". An empty set with no notes leaves the panel's current
    // text untouched.
    const auto list_text = [&](const std::set<QString>& used, const QString& typed_text, QString& text) {
        if (!used.empty())
            text = parse_exts(typed_text) == used ? typed_text : joined(used);
        else if (noted)
            text = typed_text;
    };
    list_text(source.include_exts, typed.include_text, state.include_exts);
    list_text(source.exclude_exts, typed.exclude_text, state.exclude_exts);
    state.text_only = source.text_only;
    state.import_text = source.import_text;
    state.import_office_text = source.import_office_text;
    state.import_size_limit_checked = source.import_size_limit_checked;
    // An absent size leaves the field's current text, while the checkbox flag beside it is always
    // overwritten.
    if (source.import_size_limit_kb)
        state.import_size_limit_kb = number(*source.import_size_limit_kb);
    state.size_filter_checked = source.size_filter_checked;
    if (source.size_filter_kb)
        state.size_filter_kb = number(*source.size_filter_kb);
    state.date_filter = source.date_filter;
    // Only the calendar date is kept, so any time of day in the stored milliseconds is lost on the
    // way to the panel.
    if (source.date_value && source.date_value->isValid())
        state.date_value = source.date_value->date().toString(QStringLiteral("yyyy-MM-dd"));
    state.date_direction = source.date_direction;
    state.exclude_special_dirs = source.exclude_special_dirs;
    // This follows the same rule as the extension lists: the typed directory text is kept when
    // parse_dir_names gives back the stored set, and otherwise the set is joined.
    if (source.special_dirs_list)
        state.special_dirs = parse_dir_names(typed.special_dirs_text) == *source.special_dirs_list
                                 ? typed.special_dirs_text
                                 : joined(*source.special_dirs_list);
    state.exclude_hidden_files = source.exclude_hidden_files;
    state.path_filter_checked = source.path_filter_checked;
    state.path_filter_value = source.path_filter_value;
    state.path_filter_regex = source.path_filter_regex;
}

bool same_filelist_source(const FileListParams& a, const FileListParams& b)
{
    // Dates compare by milliseconds, and an invalid date equals an absent one, matching how
    // encoding writes both as null.
    const auto ms = [](const std::optional<QDateTime>& d) -> std::optional<qint64> {
        if (!d || !d->isValid())
            return std::nullopt;
        return d->toMSecsSinceEpoch();
    };
    // log_notes is not compared, so two sources that differ only in what was typed count as the
    // same.
    return a.folders == b.folders && a.include_exts == b.include_exts && a.exclude_exts == b.exclude_exts
           && a.text_only == b.text_only && a.import_text == b.import_text && a.date_filter == b.date_filter
           && ms(a.date_value) == ms(b.date_value) && a.date_direction == b.date_direction
           && a.exclude_special_dirs == b.exclude_special_dirs && a.special_dirs_list == b.special_dirs_list
           && a.exclude_hidden_files == b.exclude_hidden_files
           && a.path_filter_checked == b.path_filter_checked && a.path_filter_value == b.path_filter_value
           && a.path_filter_regex == b.path_filter_regex && a.size_filter_checked == b.size_filter_checked
           && a.size_filter_kb == b.size_filter_kb
           && a.import_size_limit_checked == b.import_size_limit_checked
           && a.import_size_limit_kb == b.import_size_limit_kb && a.import_office_text == b.import_office_text
           && a.stored_text_cap == b.stored_text_cap;
}

}  // namespace trawlex
