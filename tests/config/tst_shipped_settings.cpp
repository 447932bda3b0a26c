// The shipped settings against the values the portal and the taxpayer-status service are
// known to need, written out here so that a changed constant cannot pass unnoticed.

#include <QTest>

#include "app/infrastructure/http_client.h"
#include "app/infrastructure/xinvoice_client.h"
#include "config.h"

using namespace pharnel;

// The clients are built without arguments, so the pauses and retry counts read from their limiters
// are the ones they use when the caller sets nothing. No request is sent.
class TestShippedSettings : public QObject {
  Q_OBJECT
 private slots:
  void endpoint_paths_data();
  void endpoint_paths();
  void portal_client_paces_and_retries_as_shipped();
  void taxpayer_client_paces_and_retries_as_shipped();
};

void TestShippedSettings::endpoint_paths_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QString>("path");
  QTest::newRow("captcha") << QString::fromStdString(CAPTCHA_ENDPOINT) << "/api/captcha";
  QTest::newRow("login") << QString::fromStdString(LOGIN_ENDPOINT) << "/api/security-taxpayer/authenticate";
  QTest::newRow("purchase search") << QString::fromStdString(PURCHASE_SEARCH_ENDPOINT)
                                   << "/api/query/invoices/purchase";
  QTest::newRow("sold search") << QString::fromStdString(SOLD_SEARCH_ENDPOINT) << "/api/query/invoices/sold";
  QTest::newRow("detail") << QString::fromStdString(INVOICE_DETAIL_ENDPOINT) << "/api/query/invoices/detail";
  QTest::newRow("POS purchase search")
      << QString::fromStdString(PURCHASE_SCO_SEARCH_ENDPOINT) << "/api/sco-query/invoices/purchase";
  QTest::newRow("POS sold search") << QString::fromStdString(SOLD_SCO_SEARCH_ENDPOINT)
                                   << "/api/sco-query/invoices/sold";
  QTest::newRow("POS detail") << QString::fromStdString(INVOICE_SCO_DETAIL_ENDPOINT)
                              << "/api/sco-query/invoices/detail";
  QTest::newRow("End-Point header") << QString::fromStdString(SEARCH_PAGE_PATH) << "/tra-cuu/tra-cuu-hoa-don";
  // The expected Referer is put together from BASE_URL, so this row checks the path after it and
  // that the host is the same. A changed BASE_URL alone passes here.
  QTest::newRow("Referer header") << QString::fromStdString(REFERER_URL)
                                  << QString::fromStdString(BASE_URL) + "/tra-cuu/tra-cuu-hoa-don";
  QTest::newRow("taxpayer lookup") << QString::fromStdString(XINVOICE_TAXPAYER_ENDPOINT)
                                   << "/gdt-api/tax-payer";
}

void TestShippedSettings::endpoint_paths() {
  QFETCH(QString, setting);
  QFETCH(QString, path);
  QCOMPARE(setting, path);
}

void TestShippedSettings::portal_client_paces_and_retries_as_shipped() {
  const HttpClient client;
  QCOMPARE(client.rate_limiter().min_delay_seconds(), 0.3);
  QCOMPARE(client.rate_limiter().max_retry_count(), 3);
  // Five waits stand against three retries, so the list is longer than the retry count. The
  // vectors are compared exactly, which works because 0.5 and the whole numbers have exact double
  // values.
  QCOMPARE(client.rate_limiter().backoff_seconds(), (std::vector<double>{0.5, 1, 2, 4, 8}));
  // The timeout and the concurrency are compared as bare constants. Unlike the checks above, these
  // do not show that the client uses them.
  QCOMPARE(REQUEST_TIMEOUT_SECONDS, 30.0);
  QCOMPARE(DETAIL_FETCH_CONCURRENCY, 5);
}

// Slower than the portal client on each count: 0.5 against 0.3 seconds between requests, a first
// wait of 1 against 0.5 seconds, and 3 against 5 fetches at once. Here the five waits match the
// five retries.
void TestShippedSettings::taxpayer_client_paces_and_retries_as_shipped() {
  const XinvoiceClient client;
  QCOMPARE(client.rate_limiter().min_delay_seconds(), 0.5);
  QCOMPARE(client.rate_limiter().max_retry_count(), 5);
  QCOMPARE(client.rate_limiter().backoff_seconds(), (std::vector<double>{1, 2, 4, 8, 15}));
  QCOMPARE(XINVOICE_CHECK_CONCURRENCY, 3);
}

QTEST_GUILESS_MAIN(TestShippedSettings)
#include "tst_shipped_settings.moc"
