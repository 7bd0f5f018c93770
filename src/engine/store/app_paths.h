#pragma once
// Where the program keeps preference.json, Trawlex.log and its default
// trawlex.db. Started with --data-folder (the desktop entry does this), both
// front ends keep them in the user's data folder; otherwise in the working
// folder, as a program started from a terminal or `make run` always has.
// An explicit option rather than a guess from the working folder: a program
// started in the home folder from a terminal behaves as anywhere else.

#include <QProcessEnvironment>
#include <QString>

namespace trawlex {

// The option of both programs that chooses the user's data folder.
inline const QString DATA_FOLDER_OPTION = QStringLiteral("--data-folder");

// $XDG_DATA_HOME/Trawlex, or $HOME/.local/share/Trawlex when XDG_DATA_HOME is
// unset, empty or relative (the XDG base directory rules ignore a relative
// one). Empty when neither gives an absolute path.
QString user_data_folder(const QProcessEnvironment& env);

// The one decision: the user's data folder with the option, the working
// folder (an empty text: the three names stay relative) without it. Throws
// std::runtime_error when the option is given and no data folder can be
// named, rather than falling back to some other folder silently.
QString choose_files_folder(bool data_folder_option, const QProcessEnvironment& env);

// Makes `folder` (empty: the working folder) the place of the three files
// for the rest of the process, creating it when missing. Throws
// std::runtime_error (the text shown to the user) when it cannot be created;
// the earlier place then stays.
void use_files_folder(const QString& folder);
// The folder use_files_folder() set; empty for the working folder.
QString files_folder();
// `name` in the files folder: preference.json, Trawlex.log, trawlex.db or a
// relative database path remembered in preference.json. An absolute path,
// and any path while the working folder is used, stays as it is.
QString files_path(const QString& name);

}  // namespace trawlex
