// Runs inside a private D-Bus session with a real gnome-keyring (tests/support/with_keyring.sh).
#include <QCoroTask>
#include <QProcess>
#include <QTest>

#include "app/infrastructure/secret_store.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::LogTail;

namespace {

// Runs the event loop until the task is done, so the tests can read as plain sequential code.
SecretResult wait(QCoro::Task<SecretResult> task) {
  return QCoro::waitFor(std::move(task));
}

// What the Secret Service itself holds under a name, asked with its own command-line tool.
QString keyring_lookup(const QString& service, const std::string& name) {
  // Asks by the attributes server and user, which must match those the store writes under. If the
  // tool cannot start, finds nothing or has printed nothing within ten seconds, the result is an
  // empty string.
  QProcess tool;
  tool.start("secret-tool", {"lookup", "server", service, "user", QString::fromStdString(name)});
  tool.waitForFinished(10000);
  return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace

class TestSecretStore : public QObject {
  Q_OBJECT
 private slots:
  void written_secret_is_in_the_keyring_and_reads_back();
  void names_and_services_are_apart_and_removal_forgets();
};

void TestSecretStore::written_secret_is_in_the_keyring_and_reads_back() {
  LogTail log;
  const SecretStore store("pharnel-test");
  const std::string name = SecretStore::portal_password_name("0101234567");
  // Non-ASCII letters, a space and punctuation show that the value survives the round trip byte
  // for byte.
  const std::string password = "Mật-khẩu 9!x";
  // Holds only while nothing has been stored under this name, so it has to come before the first
  // write.
  QCOMPARE(wait(store.read(name)).outcome, SecretOutcome::NotFound);

  QVERIFY(wait(store.write(name, password)).ok());
  const SecretResult read = wait(store.read(name));
  QCOMPARE(read.outcome, SecretOutcome::Done);
  QCOMPARE(read.value, password);
  // Kept by the desktop's Secret Service, not in a file of the library's own.
  QCOMPARE(keyring_lookup("pharnel-test", name), QString::fromStdString(password));

  // Writing to a name already in use replaces its value; no removal is needed first.
  QVERIFY(wait(store.write(name, "second")).ok());
  QCOMPARE(wait(store.read(name)).value, std::string("second"));
  QVERIFY(log.text().find("second") == std::string::npos);
  QVERIFY(log.text().find(password) == std::string::npos);
}

void TestSecretStore::names_and_services_are_apart_and_removal_forgets() {
  const SecretStore store("pharnel-test");
  const SecretStore other("pharnel-other");
  const std::string first = SecretStore::portal_password_name("0300000001");
  const std::string second = SecretStore::portal_password_name("0300000002");
  QVERIFY(wait(store.write(first, "one")).ok());
  QVERIFY(wait(store.write(second, "two")).ok());
  QVERIFY(wait(store.write(SecretStore::xinvoice_key_name(), "key")).ok());
  // The same name under another service finds nothing, so the service is part of the key.
  QCOMPARE(wait(other.read(first)).outcome, SecretOutcome::NotFound);

  QVERIFY(wait(store.remove(first)).ok());
  QCOMPARE(wait(store.read(first)).outcome, SecretOutcome::NotFound);
  QVERIFY(keyring_lookup("pharnel-test", first).isEmpty());
  // Removing one name must leave the other password and the key of the same service readable.
  QCOMPARE(wait(store.read(second)).value, std::string("two"));
  QCOMPARE(wait(store.read(SecretStore::xinvoice_key_name())).value, std::string("key"));
  // Forgetting what is not kept is no failure.
  QVERIFY(wait(store.remove(first)).ok());
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
