#include "engine/constants.h"

const QStringList SPECIAL_DIRS = {
    QStringLiteral("node_modules"), QStringLiteral(".hg"), QStringLiteral(".git"),
    QStringLiteral(".svn"), QStringLiteral(".vscode"),
};

const ojson& DEFAULT_PREFS()
{
    static const ojson prefs = [] {
        ojson p = ojson::object();
        p["folder"] = ojson::array();
        p["include_checked"] = false;
        p["include_exts"] = "java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas";
        p["exclude_checked"] = false;
        p["exclude_exts"] = "jar;class;obj";
        p["text_only"] = true;
        p["import_text"] = true;
        p["import_size_limit_checked"] = false;
        p["import_size_limit_kb"] = "1024";
        p["import_office_text"] = true;
        p["fl_collapsed"] = false;
        p["gr_collapsed"] = false;
        p["date_filter"] = false;
        p["date_value"] = "";
        p["date_direction"] = "以降に限定";
        p["exclude_special_dirs"] = true;
        p["special_dirs"] = ".svn;.git;.hg;.vscode;node_modules";
        p["exclude_hidden_files"] = true;
        p["path_filter_checked"] = false;
        p["path_filter_value"] = "";
        p["path_filter_regex"] = false;
        p["size_filter_checked"] = false;
        p["size_filter_kb"] = "1024";
        p["search_str"] = "";
        p["use_regex"] = false;
        p["use_content"] = true;
        p["use_cached"] = true;
        p["use_filepath"] = true;
        p["window_width"] = 960;
        p["window_height"] = 660;
        return p;
    }();
    return prefs;
}

const ojson& DEFAULT_APP_SETTINGS()
{
    static const ojson settings = [] {
        ojson s = ojson::object();
        s["show_os_default"] = true;
        s["editors"] = ojson::array();
        s["binary_editors"] = ojson::array();
        s["block_extensions"] = "exe;bat;cmd;ps1;vbs";
        s["dblclick_action"] = "none";
        s["enter_action"] = "none";
        s["default_include_exts"] = "java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas";
        s["default_exclude_exts"] = "jar;class;obj";
        s["default_special_dirs"] = ".svn;.git;.hg;.vscode;node_modules";
        return s;
    }();
    return settings;
}

const ojson& DEFAULT_PREFERENCE_JSON()
{
    static const ojson pref = [] {
        ojson p = ojson::object();
        p["db_path"] = DEFAULT_DB_PATH.toStdString();
        p["app_settings"] = DEFAULT_APP_SETTINGS();
        p["favorites"] = ojson::array();
        return p;
    }();
    return pref;
}
