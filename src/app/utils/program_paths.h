#pragma once
// Where the running program finds its data files and writes its log.
//
// An installed copy is recognised by its data folder: share/pharnel next to the folder
// that holds the program (bin/../share/pharnel). It reads its data files there and writes
// its log under the user's own data folder, because a program started from the desktop
// menu runs in the home folder. Any other program (one run from its build tree, where the
// build puts the data files beside it) reads them beside itself and keeps the log in
// logs/app.log under the working directory.

#include <QString>

namespace pharnel {

struct ProgramPaths {
  bool installed = false;
  QString resource_dir;  // the folder that holds "assets"
  QString log_file;      // relative paths are under the working directory
};

// The rule for a program in `program_dir`; `user_data_dir` is the per-user data folder
// (empty when it cannot be determined).
ProgramPaths program_paths_for(const QString& program_dir, const QString& user_data_dir);

// The rule applied to the running program. Needs the application object.
ProgramPaths current_program_paths();

// `relative_path` (such as APP_ICON_PATH) inside the running program's resource folder.
QString resource_path(const std::string& relative_path);

}  // namespace pharnel
