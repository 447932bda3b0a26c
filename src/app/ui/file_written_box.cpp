/*
 * Shows a modal box after a file is written and, once it closes, opens the file or its folder
 * through the given callback, falling back to a message with the path.
 */
#include "app/ui/file_written_box.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/ui/texts.h"
#include "app/ui/widgets.h"

namespace pharnel {

void show_file_written(QWidget* parent, const QString& title, const QString& text, const std::string& path,
                       const OpenUrl& open_url) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  _translate_buttons(box);
  QPushButton* open_file = box.addButton("Mở file", QMessageBox::ActionRole);
  QPushButton* open_folder = box.addButton("Mở thư mục", QMessageBox::ActionRole);
  open_file->setObjectName("open_file_button");
  open_folder->setObjectName("open_folder_button");
  box.setDefaultButton(QMessageBox::Ok);
  // With OK as both the default and the escape button, pressing Enter or closing the box opens
  // nothing.
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
  // For "/a/b/x.xlsx" the file button opens that path and the folder button "/a/b". A relative
  // path is made absolute first.
  const QFileInfo file(QString::fromStdString(path));
  if (box.clickedButton() == open_file) open_path(parent, title, file.absoluteFilePath(), false, open_url);
  if (box.clickedButton() == open_folder) open_path(parent, title, file.absolutePath(), true, open_url);
}

void open_path(QWidget* parent, const QString& title, const QString& path, bool folder,
               const OpenUrl& open_url) {
  // `folder` does not affect the opening, only the wording of the failure text.
  if (open_url(QUrl::fromLocalFile(path))) return;
  show_message_box(parent, QMessageBox::Information, title, cannot_open_text(path, folder));
}

}  // namespace pharnel
