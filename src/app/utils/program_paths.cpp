#include "app/utils/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "build_config.h"
#include "config.h"

namespace pharnel {
namespace {

// Relative to the program's own folder, so that the installed tree can be moved to any
// prefix; the build derives it from the install layout ("../share/pharnel").
const QString _DATA_DIR_FROM_PROGRAM = build_config::DATA_DIR_FROM_PROGRAM;
// The same organisation and application names as the program's settings store.
const QString _USER_SUBDIR = "KORLEM/Pharnel";

}  // namespace

ProgramPaths program_paths_for(const QString& program_dir, const QString& user_data_dir) {
  const QString data_dir = QDir::cleanPath(QDir(program_dir).filePath(_DATA_DIR_FROM_PROGRAM));
  const QString log_file = QString::fromStdString(LOG_FILE);
  if (!QFileInfo(data_dir).isDir()) return {false, QDir::cleanPath(program_dir), log_file};
  if (user_data_dir.isEmpty()) return {true, data_dir, log_file};
  return {true, data_dir, QDir::cleanPath(user_data_dir + "/" + _USER_SUBDIR + "/" + log_file)};
}

ProgramPaths current_program_paths() {
  return program_paths_for(QCoreApplication::applicationDirPath(),
                           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString resource_path(const std::string& relative_path) {
  return QDir(current_program_paths().resource_dir).filePath(QString::fromStdString(relative_path));
}

}  // namespace pharnel
