/*
 * Checks check_base_url against a table of addresses, then the built-in addresses of a process
 * started without overrides. Qt Test calls the _data function first and then runs the test body
 * once per row, with the columns giving the text offered and the address expected. An empty
 * expected address stands for a refusal, so one table covers both outcomes. The last test reads
 * values fixed at start-up, so its result depends on the environment the process was launched
 * with.
 */
#include <QTest>
#include <cstdlib>

#include "config.h"

using namespace pharnel;

class TestConfig : public QObject {
  Q_OBJECT
 private slots:
  void base_url_acceptance_data();
  void base_url_acceptance();
  void unset_variables_change_nothing();
};

void TestConfig::base_url_acceptance_data() {
  QTest::addColumn<QString>("given");
  QTest::addColumn<QString>("used");  // empty: refused
  // Plain http only where nothing leaves the machine.
  QTest::newRow("http 127.0.0.1 with port") << "http://127.0.0.1:8080"
                                            << "http://127.0.0.1:8080";
  // The slash is dropped because paths are joined with their own leading slash, as REFERER_URL
  // shows.
  QTest::newRow("http 127.0.0.1 trailing slash") << "http://127.0.0.1:8080/"
                                                 << "http://127.0.0.1:8080";
  QTest::newRow("http elsewhere in 127/8") << "http://127.45.6.7:9"
                                           << "http://127.45.6.7:9";
  QTest::newRow("http ::1") << "http://[::1]:4000"
                            << "http://[::1]:4000";
  QTest::newRow("http localhost") << "http://localhost:4000"
                                  << "http://localhost:4000";
  // Scheme and host are matched without regard to case and come back in lower case.
  QTest::newRow("http LOCALHOST") << "HTTP://LOCALHOST:4000"
                                  << "http://localhost:4000";
  QTest::newRow("http private network") << "http://192.168.1.10:8080"
                                        << "";
  QTest::newRow("http any address") << "http://0.0.0.0:8080"
                                    << "";
  QTest::newRow("http public host") << "http://hoadon.example"
                                    << "";
  QTest::newRow("http host that only starts like loopback") << "http://127.0.0.1.example.com"
                                                            << "";
  QTest::newRow("http localhost subdomain") << "http://localhost.example.com"
                                            << "";
  QTest::newRow("http 128.0.0.1") << "http://128.0.0.1"
                                  << "";
  QTest::newRow("http ::2") << "http://[::2]"
                            << "";
  // https anywhere; the certificate is checked as always.
  QTest::newRow("https public host") << "https://hoadon.example"
                                     << "https://hoadon.example";
  QTest::newRow("https with port and slash") << "https://hoadon.example:8443/"
                                             << "https://hoadon.example:8443";
  QTest::newRow("https loopback") << "https://127.0.0.1:8443"
                                  << "https://127.0.0.1:8443";
  // Only scheme, host and port.
  QTest::newRow("path") << "https://hoadon.example/api"
                        << "";
  QTest::newRow("query") << "https://hoadon.example/?a=1"
                         << "";
  QTest::newRow("fragment") << "https://hoadon.example#x"
                            << "";
  QTest::newRow("user and password") << "https://user:pw@hoadon.example"
                                     << "";
  // A loopback host does not excuse a user name: the rule on the address's shape holds for http
  // and https alike.
  QTest::newRow("user on loopback") << "http://user@127.0.0.1:8080"
                                    << "";
  QTest::newRow("other scheme") << "ftp://127.0.0.1"
                                << "";
  QTest::newRow("file") << "file:///etc/passwd"
                        << "";
  QTest::newRow("no scheme") << "127.0.0.1:8080"
                             << "";
  QTest::newRow("no host") << "https://"
                           << "";
  QTest::newRow("blank inside") << "https://hoadon .example"
                                << "";
  // Outer blanks are refused rather than trimmed.
  QTest::newRow("trailing blank") << "http://127.0.0.1:8080 "
                                  << "";
  QTest::newRow("control character") << "http://127.0.0.1:8080\n"
                                     << "";
  QTest::newRow("too long") << "https://" + QString(3000, 'a') + ".example"
                            << "";
}

void TestConfig::base_url_acceptance() {
  QFETCH(QString, given);
  QFETCH(QString, used);
  const BaseUrlCheck check = check_base_url(given.toStdString());
  QCOMPARE(QString::fromStdString(check.url), used);
  // A refusal always says why; an acceptance never carries a reason.
  QCOMPARE(check.problem.empty(), !used.isEmpty());
}

void TestConfig::unset_variables_change_nothing() {
  // The addresses are read once at start-up, so unsetting the variables here would come too late;
  // the test is skipped instead.
  if (std::getenv("PHARNEL_PORTAL_URL") || std::getenv("PHARNEL_XINVOICE_URL")) {
    QSKIP("the environment sets a run-time address");
  }
  QVERIFY(address_overrides().empty());
  QCOMPARE(BASE_URL, std::string("https://hoadondientu.gdt.gov.vn"));
  // The referer must be built from BASE_URL, so that both name the same server.
  QCOMPARE(REFERER_URL, BASE_URL + "/tra-cuu/tra-cuu-hoa-don");
  QVERIFY(XINVOICE_BASE_URL.starts_with("https://"));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
