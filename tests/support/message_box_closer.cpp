#include "support/message_box_closer.h"

#include <QAbstractButton>
#include <QApplication>

namespace pharnel::testing {

MessageBoxCloser::MessageBoxCloser(std::function<void(const ShownBox&)> on_shown)
    : on_shown_(std::move(on_shown)) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &MessageBoxCloser::poll);
  timer_.start();
}

void MessageBoxCloser::poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  QStringList buttons;
  for (const QAbstractButton* button : box->buttons()) buttons << button->text();
  const ShownBox shown{box->windowTitle(), box->text(), box->icon(), box->textFormat(), buttons};
  if (on_shown_) on_shown_(shown);
  boxes_.push_back(shown);
  box->done(QMessageBox::Ok);
}

}  // namespace pharnel::testing
