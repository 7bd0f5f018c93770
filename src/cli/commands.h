#pragma once
// The commands of trawlex-cli; each takes the arguments after its name and
// gives the exit status, or throws UsageError or Failure.

#include <QStringList>

namespace trawlex::cli {

int cmd_filelist(const QStringList& argv);
int cmd_grep(const QStringList& argv);
int cmd_export(const QStringList& argv);
int cmd_stats(const QStringList& argv);
int cmd_show(const QStringList& argv);

}  // namespace trawlex::cli
