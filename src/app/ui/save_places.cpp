#include "app/ui/save_places.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

#include "app/ui/widgets.h"
#include "app/utils/dates.h"

namespace pharnel {
namespace {

const QString _LAST_FOLDER_KEY = "last_folder/";

// The file type line of the dialog, from the suggested name's extension.
QString filter_of(const QString& suggested) {
  const QString extension = QFileInfo(suggested).suffix().toLower();
  if (extension == "xlsx") return "Excel Files (*.xlsx)";
  if (extension == "pdf") return "PDF (*.pdf)";
  return "*";
}

}  // namespace

QString ask_vietnamese_save_path(QWidget* parent, const QString& caption, const QString& suggested) {
  return ask_save_path(parent, caption, suggested, filter_of(suggested));
}

QString ask_vietnamese_folder(QWidget* parent, const QString& caption, const QString& start) {
  QFileDialog dialog(parent, caption, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::LookIn, "Thư mục:");
  dialog.setLabelText(QFileDialog::FileName, "Thư mục:");
  dialog.setLabelText(QFileDialog::FileType, "Loại:");
  dialog.setLabelText(QFileDialog::Accept, "Chọn");
  dialog.setLabelText(QFileDialog::Reject, "Hủy");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

SavePlaces::SavePlaces() : save_file_dialog(ask_vietnamese_save_path), choose_folder(ask_vietnamese_folder) {}

QString SavePlaces::start_folder(const QString& kind) {
  QString folder = user_settings()->value(_LAST_FOLDER_KEY + kind).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  // A folder that is not there would leave the dialog in the program's start folder, and a
  // typed name would be saved there.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void SavePlaces::remember_folder(const QString& kind, const QString& folder) {
  user_settings()->setValue(_LAST_FOLDER_KEY + kind, folder);
}

QString SavePlaces::ask_save_path(QWidget* parent, const QString& caption, const std::string& name,
                                  const QString& kind) {
  // The name the file would get is offered, so the dialog has nothing to ask about replacing.
  const QString suggested = QString::fromStdString(
      unique_destination_path(QDir(start_folder(kind)).filePath(QString::fromStdString(name)).toStdString())
          .string());
  QString path = save_file_dialog(parent, caption, suggested);
  if (!path.isEmpty()) remember_folder(kind, QFileInfo(path).absolutePath());
  return path;
}

QString SavePlaces::ask_folder(QWidget* parent, const QString& caption, const QString& kind) {
  const QString folder = choose_folder(parent, caption, start_folder(kind));
  if (!folder.isEmpty()) remember_folder(kind, QFileInfo(folder).absoluteFilePath());
  return folder;
}

}  // namespace pharnel
