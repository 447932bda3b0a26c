// Runs with a session bus address where nothing listens: a desktop without a keyring.
#include <QCoroTask>
#include <QTest>

#include "app/infrastructure/secret_store.h"

using namespace pharnel;

class TestSecretStoreUnavailable : public QObject {
  Q_OBJECT
 private slots:
  void every_job_says_unavailable_and_keeps_nothing();
};

void TestSecretStoreUnavailable::every_job_says_unavailable_and_keeps_nothing() {
  const SecretStore store("pharnel-test");
  const std::string name = SecretStore::portal_password_name("0101234567");
  // waitFor runs the coroutine to its end before returning, so the write has already failed when
  // the read below starts.
  QCOMPARE(QCoro::waitFor(store.write(name, "secret-4c1e")).outcome, SecretOutcome::Unavailable);
  const SecretResult read = QCoro::waitFor(store.read(name));
  QCOMPARE(read.outcome, SecretOutcome::Unavailable);
  // A failed read carries no value; the outcome, not the empty text, tells it from a stored
  // password, and a reason must come along.
  QVERIFY(read.value.empty());
  QVERIFY(!read.reason.empty());
  // Nothing was stored, yet the removal still has to report the missing keyring and not plain
  // success.
  QCOMPARE(QCoro::waitFor(store.remove(name)).outcome, SecretOutcome::Unavailable);
  QVERIFY(keyring_unavailable_text().contains("Không dùng được kho mật khẩu"));
}

QTEST_GUILESS_MAIN(TestSecretStoreUnavailable)
#include "tst_secret_store_unavailable.moc"
