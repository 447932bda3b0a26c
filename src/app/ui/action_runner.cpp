#include "app/ui/action_runner.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace pharnel {

std::shared_ptr<_ProgressSignal> make_progress_signal() {
  return {new _ProgressSignal, [](_ProgressSignal* signal) { signal->deleteLater(); }};
}

std::function<void(int, int)> emitter(const std::shared_ptr<_ProgressSignal>& signal) {
  return [signal](int done, int total) { emit signal->progress(done, total); };
}

ActionRunner::ActionRunner(QPushButton* button, QWidget* window, QString dialog_name,
                           ProgressHandler on_progress)
    : QObject(window),
      _button(button),
      _window(window),
      _dialog_name(std::move(dialog_name)),
      _on_progress_handler(std::move(on_progress)),
      _progress_signal(make_progress_signal()) {
  setObjectName(button->objectName() + "_action");
  connect(_progress_signal.get(), &_ProgressSignal::progress, this, &ActionRunner::_on_progress);
}

ActionRunner::~ActionRunner() = default;

ActionContext ActionRunner::_begin(const ActionProgress& progress) {
  ActionContext context{emitter(_progress_signal)};
  _running = true;
  _button->setEnabled(false);
  emit running_changed(true);
  if (!progress.title.isEmpty()) {
    _dialog = new ProgressDialog(progress.title, _window);
    _dialog->setObjectName(_dialog_name);
    if (!progress.busy_status.isEmpty()) {
      _dialog->set_indeterminate(progress.busy_status);
    } else {
      _dialog->set_determinate();
      _dialog->progress_bar->setRange(0, progress.count);
      _dialog->detail_label->setText(progress.detail);
    }
    if (progress.cancellable)
      _dialog->set_cancellable([cancelled = context.cancelled] { *cancelled = true; });
    _dialog->show();
  }
  return context;
}

void ActionRunner::_end() {
  _running = false;
  _button->setEnabled(true);
  if (_dialog) {
    _dialog->close();
    _dialog->deleteLater();
    _dialog = nullptr;
  }
  emit running_changed(false);
}

void ActionRunner::_on_progress(int done, int total) {
  if (_on_progress_handler) _on_progress_handler(done, total);
}

}  // namespace pharnel
