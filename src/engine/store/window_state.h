#pragma once
// The window state: the 32 keys that the Preference table of every database
// holds, as typed members, with one conversion from and to their JSON form.

#include <QString>
#include <QStringList>

#include "engine/constants.h"

namespace trawlex {

// Members carry the names of their stored keys; the initialisers are the
// defaults of a new database.
struct WindowState {
    QStringList folder;
    bool include_checked = false;
    QString include_exts = QStringLiteral("java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas");
    bool exclude_checked = false;
    QString exclude_exts = QStringLiteral("jar;class;obj");
    bool text_only = true;
    bool import_text = true;
    bool import_size_limit_checked = false;
    QString import_size_limit_kb = QStringLiteral("1024");
    bool import_office_text = true;
    bool fl_collapsed = false;
    bool gr_collapsed = false;
    bool date_filter = false;
    QString date_value;  // "yyyy-MM-dd", or empty for today
    QString date_direction = QStringLiteral("以降に限定");
    bool exclude_special_dirs = true;
    QString special_dirs = QStringLiteral(".svn;.git;.hg;.vscode;node_modules");
    bool exclude_hidden_files = true;
    bool path_filter_checked = false;
    QString path_filter_value;
    bool path_filter_regex = false;
    bool size_filter_checked = false;
    QString size_filter_kb = QStringLiteral("1024");
    QString search_str;
    bool use_regex = false;
    bool use_content = true;
    bool use_cached = true;
    bool use_filepath = true;
    int window_width = 960;
    int window_height = 660;
    // The hit preview under the result tabs: shown or not, and its height.
    bool preview_open = false;
    int preview_height = 220;

    bool operator==(const WindowState&) const = default;
};

// The stored values may come from files that other software wrote, so each
// is checked for its kind: a value of the wrong kind (or a missing one) gives
// that key's default. "folder" may also be a single text.
WindowState window_state_from_json(const ojson& prefs);
// The 32 keys in their fixed order, as the Preference table stores them.
ojson window_state_to_json(const WindowState& state);

}  // namespace trawlex
