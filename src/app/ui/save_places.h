#pragma once
// Where files are saved: the last folder used for each kind of file, and the Vietnamese save
// and folder dialogs that start there. One for the program, shared by every window, so the
// invoice view's PDFs and the PDF batch remember the same folder.

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace pharnel {

class SavePlaces {
 public:
  // Asks where to save: (parent, caption, suggested path: the start folder and a free name)
  // -> chosen path, or empty when cancelled. Tests replace the platform dialog through it.
  using SaveFileDialog = std::function<QString(QWidget*, const QString&, const QString&)>;
  // Asks for a folder: (parent, caption, folder it starts in) -> chosen folder, or empty.
  using ChooseFolder = std::function<QString(QWidget*, const QString&, const QString&)>;

  // The kinds of file, each with its own last folder.
  static inline const QString LIST = "list";
  static inline const QString DETAIL = "detail";
  static inline const QString PDF = "pdf";

  // `filter` is the save dialog's file type line ("Excel Files (*.xlsx)").
  SavePlaces();

  // The path the user chose for a file of `kind`, suggested as `name` in the last folder of
  // its kind (under a free name: the program never replaces a file, so it never asks to).
  QString ask_save_path(QWidget* parent, const QString& caption, const std::string& name,
                        const QString& kind);
  // The folder the user chose for files of `kind`.
  QString ask_folder(QWidget* parent, const QString& caption, const QString& kind);

  // Where a dialog for `kind` starts: its last folder, else the user's documents, else home;
  // never the folder the program was started from.
  static QString start_folder(const QString& kind);
  static void remember_folder(const QString& kind, const QString& folder);

  SaveFileDialog save_file_dialog;
  ChooseFolder choose_folder;
};

// The save dialog with Vietnamese labels and without Qt's own "replace?" question.
QString ask_vietnamese_save_path(QWidget* parent, const QString& caption, const QString& suggested);
// The folder dialog with Vietnamese labels.
QString ask_vietnamese_folder(QWidget* parent, const QString& caption, const QString& start);

}  // namespace pharnel
