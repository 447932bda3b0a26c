/*
 * Keeps single secrets in the desktop keyring through QtKeychain. Reading, writing and removing
 * each allocate a job, set its key and hand it to _finish, which starts the job, suspends until it
 * has finished and turns its error code into a SecretResult. A keyring failure therefore reaches
 * the caller as an outcome with a reason, not as an exception.
 */
#include "app/infrastructure/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#include "app/infrastructure/logger.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& _log() {
  static const Logger log = get_logger("app.infrastructure.secret_store");
  return log;
}

// Runs a job and reads its outcome.
QCoro::Task<SecretResult> _finish(QKeychain::Job* job, bool reading) {
  // Never the plain-text file that QtKeychain can fall back to.
  job->setInsecureFallback(false);
  // The error and the text are read after the job has finished, so it must not delete itself
  // first; deleteLater below frees it.
  job->setAutoDelete(false);
  // Started from the loop, after the wait below is connected: without a keyring the job
  // finishes inside start() itself, and that signal would be missed.
  QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
  co_await qCoro(job, &QKeychain::Job::finished);
  SecretResult result;
  switch (job->error()) {
    case QKeychain::NoError:
      result.outcome = SecretOutcome::Done;
      // The cast relies on the caller: only read() passes true, and its job is a ReadPasswordJob.
      if (reading) result.value = static_cast<QKeychain::ReadPasswordJob*>(job)->textData().toStdString();
      break;
    case QKeychain::EntryNotFound:
      result.outcome = reading ? SecretOutcome::NotFound : SecretOutcome::Done;
      break;
    default:
      result.outcome = SecretOutcome::Unavailable;
      result.reason = job->errorString().toStdString();
      _log().warning("Keyring unavailable (%d): %s", static_cast<int>(job->error()), result.reason);
      break;
  }
  // This coroutine may be resumed from inside the job's own finished signal, so the deletion is
  // left to the event loop.
  job->deleteLater();
  co_return result;
}

}  // namespace

QString keyring_unavailable_text() {
  return "Không dùng được kho mật khẩu của máy (keyring chưa mở khóa hoặc không có).";
}

SecretStore::SecretStore(QString service)
    : _service(service.isEmpty() ? QString::fromStdString(KEYRING_SERVICE_NAME) : std::move(service)) {}

QCoro::Task<SecretResult> SecretStore::read(std::string name) const {
  auto* job = new QKeychain::ReadPasswordJob(_service);
  job->setKey(QString::fromStdString(name));
  co_return co_await _finish(job, true);
}

QCoro::Task<SecretResult> SecretStore::write(std::string name, std::string value) const {
  auto* job = new QKeychain::WritePasswordJob(_service);
  job->setKey(QString::fromStdString(name));
  job->setTextData(QString::fromStdString(value));
  co_return co_await _finish(job, false);
}

QCoro::Task<SecretResult> SecretStore::remove(std::string name) const {
  auto* job = new QKeychain::DeletePasswordJob(_service);
  job->setKey(QString::fromStdString(name));
  co_return co_await _finish(job, false);
}

std::string SecretStore::portal_password_name(const std::string& tax_code) {
  // One entry per company: "0123456789" gives "portal-password/0123456789". Entries kept under an
  // earlier prefix would no longer be found if it changed.
  return "portal-password/" + tax_code;
}

std::string SecretStore::xinvoice_key_name() {
  return "xinvoice-api-key";
}

}  // namespace pharnel
