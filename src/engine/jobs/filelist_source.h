#pragma once
// The folders and options a FileList was built with, as stored beside it for
// a refresh, and the rule for when a refresh may take files from it.

#include <optional>

#include <QByteArray>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/job_log.h"
#include "engine/store/window_state.h"

namespace trawlex {

// params without db_path and build_index (the index is made anew either
// way), with the front end's notes (FileListParams::log_notes).
QByteArray encode_filelist_source(const FileListParams& params);
// Nothing for a text that is not such a record. db_path and build_index keep
// their defaults.
std::optional<FileListParams> decode_filelist_source(const QByteArray& source);
// Whether a build with `a` walks and reads the same files into the same rows
// as one with `b`: every folder and option equal, apart from the index and
// the notes.
bool same_filelist_source(const FileListParams& a, const FileListParams& b);

// The front end's texts of a build's log record, as FileListParams::log_notes
// keeps them, and back.
QVariantMap filelist_log_notes(const FileListLogInputs& in);
FileListLogInputs filelist_log_inputs(const QVariantMap& notes);

// The folders and options of the FileList stored now, for a refresh that
// takes them; nothing when none are stored (an older version's list, or
// none). Throws std::exception (SQLite's message).
std::optional<FileListParams> stored_filelist_source(SQLite::Database& conn);

// The FileList panel's inputs that give `source` again (filelist_params of
// the result makes the same build), written over state's members of the
// panel: the texts as typed where the notes keep them and they still give
// the stored sets, the sets otherwise. Options the panel cannot show (both
// an include and an exclude list) come out as the panel can.
void apply_filelist_source(const FileListParams& source, WindowState& state);

}  // namespace trawlex
