#pragma once
// The box that says a file was written, with "Mở file" and "Mở thư mục" beside OK.

#include <QString>
#include <functional>
#include <string>

class QUrl;
class QWidget;

namespace pharnel {

// Opens a file or folder with the desktop's own handler; false when there is none. Tests
// record instead.
using OpenUrl = std::function<bool(const QUrl&)>;

// Says `text`; the user may open the file at `path` or its folder. When the desktop has
// nothing to open it with, a second box says where it is.
void show_file_written(QWidget* parent, const QString& title, const QString& text, const std::string& path,
                       const OpenUrl& open_url);

// Opens the file or folder at `path`; says where it is when the desktop cannot.
void open_path(QWidget* parent, const QString& title, const QString& path, bool folder,
               const OpenUrl& open_url);

}  // namespace pharnel
