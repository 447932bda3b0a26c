/*
 * Ties one job to its button and its optional progress box, driven wholly by the job's signals.
 * The start disables the button and opens the box, reports refresh the time left and go on to the
 * handler, and the end undoes it all. What the box looks like is read at the start from the
 * description last given to prepare(), so that must be set first.
 */
#include "app/ui/action_runner.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace pharnel {

ActionRunner::ActionRunner(Job& job, QPushButton* button, QWidget* window, QString dialog_name,
                           ProgressHandler on_progress)
    : QObject(window),
      _job(&job),
      _button(button),
      _window(window),
      _dialog_name(std::move(dialog_name)),
      _on_progress_handler(std::move(on_progress)) {
  setObjectName(button->objectName() + "_action");
  // Connected before anyone else can hear the job end: the button and the box are back before
  // the outcome's handler runs.
  connect(_job, &Job::started, this, [this] {
    _button->setEnabled(false);
    _begin();
    emit running_changed(true);
  });
  connect(_job, &Job::ended, this, &ActionRunner::_end);
  connect(_job, &Job::progress, this, &ActionRunner::_on_progress);
  connect(_job, &Job::cancelling, this, [this] {
    if (_dialog) _dialog->show_cancelling();
  });
}

ActionRunner::ActionRunner(QPushButton* button, QWidget* window, QString dialog_name,
                           ProgressHandler on_progress)
    : ActionRunner(*new Job(*new JobSet, button->objectName() + "_job"), button, window,
                   std::move(dialog_name), std::move(on_progress)) {
  // The delegated constructor left the new set without an owner. It is found again as the job's
  // parent and kept here, and it takes the job with it when it goes.
  _own_jobs.reset(qobject_cast<JobSet*>(_job->parent()));
}

ActionRunner::~ActionRunner() = default;

void ActionRunner::_begin() {
  const ActionProgress& progress = _next;
  // Without a title no box exists, and the later steps test _dialog for that.
  if (progress.title.isEmpty()) return;
  _dialog = new ProgressDialog(progress.title, _window);
  _dialog->setObjectName(_dialog_name);
  if (!progress.busy_status.isEmpty()) {
    _dialog->set_indeterminate(progress.busy_status);
  } else {
    _dialog->set_determinate();
    _dialog->progress_bar->setRange(0, progress.count);
    _dialog->detail_label->setText(progress.detail);
  }
  if (progress.cancellable) _dialog->set_cancellable([this] { cancel(); });
  if (progress.step_pace.count() > 0) _time_left.emplace(progress.step_pace, clock);
  _dialog->show();
}

void ActionRunner::cancel() {
  _job->cancel();
}

void ActionRunner::_end() {
  // Dropped so that the next run's estimate starts from nothing.
  _time_left.reset();
  _button->setEnabled(true);
  if (_dialog) {
    _dialog->close();
    _dialog->deleteLater();
    // deleteLater() frees the box only later, so the pointer is cleared now and dialog() answers
    // none before running_changed(false) is heard.
    _dialog = nullptr;
  }
  emit running_changed(false);
}

void ActionRunner::_on_progress(int done, int total) {
  if (_dialog && _time_left) {
    _dialog->time_left_label->setText(QString::fromStdString(_time_left->text(done, total)));
    _dialog->time_left_label->show();
  }
  if (_on_progress_handler) _on_progress_handler(done, total);
}

}  // namespace pharnel
