#pragma once
// Closes every modal message box as soon as it appears and records what it showed, so a
// test never blocks on one.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

namespace pharnel::testing {

struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  Qt::TextFormat text_format;
  QStringList buttons;  // the buttons' texts, in the order the box lists them
};

class MessageBoxCloser : public QObject {
 public:
  // `on_shown` runs while the box is still open, before it is closed.
  explicit MessageBoxCloser(std::function<void(const ShownBox&)> on_shown = {});

  const std::vector<ShownBox>& boxes() const { return boxes_; }
  int count() const { return static_cast<int>(boxes_.size()); }

 private:
  void poll();

  QTimer timer_;
  std::function<void(const ShownBox&)> on_shown_;
  std::vector<ShownBox> boxes_;
};

}  // namespace pharnel::testing
