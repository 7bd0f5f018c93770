/*
 * Builds process-log records for a FileList build and a grep from the job's parameters and the
 * front end's inputs. It also turns a JobOutcome into the record's count and appends the record
 * unless the job failed. Every label is a UTF-8 literal decoded by u8.
 */
#include "engine/jobs/job_log.h"

#include "engine/search/matching.h"
#include "engine/text/numfmt.h"

namespace trawlex {

namespace {

// Decodes the source's UTF-8 literals explicitly, whatever the locale.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

JobLogRecord filelist_log_record(const FileListParams& p, const FileListLogInputs& in)
{
    // One text stands for every setting that is unset.
    const QString none = u8("なし");
    // The mode comes from the front end, because empty parsed lists cannot tell Include from
    // Exclude.
    QString ext_mode = u8("指定なし");
    if (in.ext_mode == ExtensionMode::Include)
        ext_mode = u8("対象");
    else if (in.ext_mode == ExtensionMode::Exclude)
        ext_mode = u8("除外");
    QString path_log = none;
    if (p.path_filter_checked) {
        path_log = p.path_filter_value + (p.path_filter_regex ? u8("（正規表現）") : QString());
        // The compile error is added only when the front end asks for it, the filter is a regex
        // and its pattern is not empty.
        if (in.note_bad_pattern && p.path_filter_regex && !p.path_filter_value.isEmpty()) {
            if (const std::optional<QString> bad = pattern_error(p.path_filter_value))
                path_log += u8("（正規表現エラー: %1）").arg(*bad);
        }
    }
    // A limit or filter is logged only when its box is checked and it holds a value. Otherwise the
    // "none" text is written.
    const bool import_limit = p.import_size_limit_checked && p.import_size_limit_kb;
    const bool size_filter = p.size_filter_checked && p.size_filter_kb;
    const bool date_filter = p.date_filter && p.date_value;
    return {u8("FileList作成"),
            {
                {u8("対象フォルダ"), p.folders.join(QLatin1Char(';'))},
                {u8("拡張子モード"), ext_mode},
                {u8("対象拡張子"), in.include_text},
                {u8("除外拡張子"), in.exclude_text},
                {u8("テキスト限定"), p.text_only},
                {u8("内容インポート"), p.import_text},
                {u8("インポートサイズ制限"), import_limit ? float_repr(*p.import_size_limit_kb) + u8("KB") : none},
                {u8("Office文書インポート"), p.import_office_text},
                {u8("更新日フィルタ"),
                 date_filter ? p.date_direction + QLatin1Char(' ')
                                   + p.date_value->date().toString(QStringLiteral("yyyy-MM-dd"))
                             : none},
                {u8("サイズフィルタ"), size_filter ? float_repr(*p.size_filter_kb) + u8("KB以下") : none},
                {u8("パスフィルタ"), path_log},
                {u8("特殊フォルダ除外"), p.exclude_special_dirs ? in.special_dirs_text : none},
                {u8("隠しファイル除外"), p.exclude_hidden_files},
            },
            p.db_path};
}

JobLogRecord grep_log_record(const GrepParams& p, const GrepLogInputs& in)
{
    QString word = p.grep_str;
    // Unlike the path filter, an empty grep word still has its pattern checked.
    if (in.note_bad_pattern && p.use_regex) {
        if (const std::optional<QString> bad = pattern_error(p.grep_str))
            word += u8("（正規表現エラー: %1）").arg(*bad);
    }
    return {u8("Grep実行"),
            {
                {u8("grep対象"), in.target_label},
                {u8("grep文字列"), word},
                {u8("正規表現指定"), p.use_regex},
                {u8("内容grep"), p.use_content},
                {u8("インポートデータ優先利用"), p.use_cached},
                {u8("ファイルパスgrep対象"), p.use_filepath},
            },
            p.db_path};
}

// Cancellation wins over any count. Otherwise the row count is returned, with the undecided lines
// beside it as text when there are any.
LogCount job_log_count(const JobOutcome& outcome)
{
    if (outcome.cancelled())
        return u8("キャンセル");
    // Hits may be missing: the record says so beside the count.
    if (outcome.undecided_lines > 0)
        return u8("%1 (判定できない行: %2)").arg(outcome.rows).arg(outcome.undecided_lines);
    return static_cast<long long>(outcome.rows);
}

void append_job_log(const JobLogRecord& record, const JobOutcome& outcome)
{
    // A failed job leaves no record at all.
    if (outcome.failed())
        return;
    append_process_log(record.db_path, record.kind, record.params, job_log_count(outcome));
}

}  // namespace trawlex
