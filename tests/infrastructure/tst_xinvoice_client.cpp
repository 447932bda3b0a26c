/*
 * Drives XinvoiceClient against local fake HTTP and TLS servers and checks what a lookup sends,
 * how often it is tried and what it ends in. A test scripts the fake server first, builds a client
 * on its address and calls lookup(), which turns the answer or the exception into one comparable
 * text. The requests the server recorded and, in some tests, the log lines are compared
 * afterwards. Most clients share the same quick pacing from fast_limiter(), so that the retry rows
 * finish in fractions of a second.
 */
#include <QTest>
#include <chrono>

#include "app/infrastructure/xinvoice_client.h"
#include "app/utils/errors.h"
#include "support/fake_taxpayer_service.h"
#include "support/fake_tls_server.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::FakeHttpServer;
using pharnel::testing::FakeResponse;
using pharnel::testing::FakeTaxpayerService;
using pharnel::testing::FakeTlsServer;
using pharnel::testing::LogTail;
using pharnel::testing::run_on_loop;

namespace {

const std::string _ACTIVE = "NNT đang hoạt động";
const std::string _CODE = "0101234567";

// The service's retry count with pauses short enough for the suite.
std::shared_ptr<RateLimiter> fast_limiter() {
  // The retry count stays the service's own constant, so the attempt counts in the tables are
  // those of normal use. The list has three pauses for the five retries the tables expect, so rows
  // that fail on every attempt also run past its end.
  return std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT,
                                       std::vector<double>{0.01, 0.01, 0.02});
}

// What one lookup ended in, as comparable text.
std::string lookup(XinvoiceClient& client, const std::string& tax_code) {
  // The lambda captures by reference. That holds because run_on_loop hands back the coroutine's
  // finished string, so client and tax_code outlive the coroutine.
  return run_on_loop<std::string>([&]() -> QCoro::Task<std::string> {
    try {
      const auto answer = co_await client.get_taxpayer(tax_code);
      // No record is an ordinary result and not an exception; the 404 row relies on this.
      if (!answer) co_return std::string("not found");
      co_return "answer " + std::to_string(answer->status);
    } catch (const XinvoiceApiError& error) {
      // The status is absent when no HTTP answer was received, as after a time-out. "none" makes
      // that visible, so a row can tell it from a status such as 500.
      const std::string status = error.status_code ? std::to_string(*error.status_code) : "none";
      // The exception's type name is part of the text, so an expected outcome also fixes which of
      // the two kinds a caller would have to catch.
      co_return "XinvoiceApiError [" + status + "] " + error.what();
    } catch (const TransportError& error) {
      co_return std::string("TransportError ") + error.what();
    }
  });
}

}  // namespace

// Each test run builds its own fake server and client, so request counts and cookies do not carry
// over from one table row to the next.
class TestXinvoiceClient : public QObject {
  Q_OBJECT
 private slots:
  void sends_one_segment_and_only_given_credentials_data();
  void sends_one_segment_and_only_given_credentials();
  void maps_each_answer_data();
  void maps_each_answer();
  void transport_failures_data();
  void transport_failures();
  void redirects_are_returned_not_followed();
  void cookies_are_sent_back();
  void default_pacing_spaces_lookups_half_a_second();
  void self_signed_certificate_is_refused();
};

// The target column is the raw request path before any decoding, and logged_headers is the exact
// JSON in the log line. An empty credential means that its header is left out, not sent empty.
void TestXinvoiceClient::sends_one_segment_and_only_given_credentials_data() {
  QTest::addColumn<QString>("tax_code");
  QTest::addColumn<QString>("client_id");
  QTest::addColumn<QString>("api_key");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("logged_headers");
  QTest::newRow("no credentials") << "0101234567"
                                  << ""
                                  << ""
                                  << "/gdt-api/tax-payer/0101234567"
                                  << R"({"Accept":"application/json"})";
  QTest::newRow("client id only") << "0101234567"
                                  << "cid-1"
                                  << ""
                                  << "/gdt-api/tax-payer/0101234567"
                                  << R"({"Accept":"application/json","client-id":"***REDACTED***"})";
  QTest::newRow("api key only") << "0101234567"
                                << ""
                                << "key-1"
                                << "/gdt-api/tax-payer/0101234567"
                                << R"({"Accept":"application/json","api-key":"***REDACTED***"})";
  QTest::newRow("both")
      << "0101234567-001"
      << "cid-1"
      << "key-1"
      << "/gdt-api/tax-payer/0101234567-001"
      << R"({"Accept":"application/json","client-id":"***REDACTED***","api-key":"***REDACTED***"})";
  // Unescaped, this slash would split the code into two path segments and ask for another
  // resource; as %2F it stays inside the one segment.
  QTest::newRow("slash in the code") << "0101/ABC"
                                     << ""
                                     << ""
                                     << "/gdt-api/tax-payer/0101%2FABC"
                                     << R"({"Accept":"application/json"})";
  // Escaping works on UTF-8 bytes: Đ is the two bytes C4 90, hence %C4%90. Without %3F and %23 the
  // rest of the code would become a query or a fragment and never arrive as part of the path.
  QTest::newRow("blank, query and non-ASCII") << "MST Đ?x=1#y"
                                              << ""
                                              << ""
                                              << "/gdt-api/tax-payer/MST%20%C4%90%3Fx%3D1%23y"
                                              << R"({"Accept":"application/json"})";
}

void TestXinvoiceClient::sends_one_segment_and_only_given_credentials() {
  QFETCH(QString, tax_code);
  QFETCH(QString, client_id);
  QFETCH(QString, api_key);
  QFETCH(QString, target);
  QFETCH(QString, logged_headers);
  FakeTaxpayerService service;
  // Registered under the unescaped code, so the 200 below also needs the escaped path to decode
  // back to the same text.
  service.add_taxpayer(tax_code.toStdString(), _ACTIVE);
  XinvoiceClient client(service.base_url(), fast_limiter(), 5.0, client_id.toStdString(),
                        api_key.toStdString());
  // Has to exist before the lookup, since the request line is logged while the lookup runs.
  LogTail tail;
  QCOMPARE(lookup(client, tax_code.toStdString()), std::string("answer 200"));

  const auto requests = service.requests();
  QCOMPARE(requests.size(), 1u);
  QCOMPARE(QString::fromStdString(requests[0].target), target);
  QCOMPARE(FakeTaxpayerService::code_of(requests[0]), std::optional(tax_code.toStdString()));
  std::vector<std::pair<std::string, std::string>> ours;
  // The HTTP library adds headers of its own, such as Host, so only the three that the client
  // chooses are compared.
  for (const auto& [name, value] : requests[0].headers) {
    if (name == "Accept" || name == "client-id" || name == "api-key") ours.emplace_back(name, value);
  }
  // Built up in sending order. A credential header sent with an empty value would make the lists
  // differ, which is how the rows without credentials catch it.
  std::vector<std::pair<std::string, std::string>> expected{{"Accept", "application/json"}};
  if (!client_id.isEmpty()) expected.emplace_back("client-id", client_id.toStdString());
  if (!api_key.isEmpty()) expected.emplace_back("api-key", api_key.toStdString());
  QCOMPARE(ours, expected);
  QVERIFY(requests[0].query.empty() && requests[0].body.empty());

  const auto logged = tail.lines_containing("app.infrastructure.xinvoice_client: GET ");
  QCOMPARE(logged.size(), 1u);
  // Only the end of the line is compared because a time stamp comes first. The secrets reach the
  // server in full, as checked above, while the log shows just the redaction mark.
  QVERIFY2(logged[0].ends_with(" [INFO] app.infrastructure.xinvoice_client: GET " + target.toStdString() +
                               " headers=" + logged_headers.toStdString()),
           logged[0].c_str());
}

// times is how many scripted answers are given before the registered record replies; attempts is
// how many requests must arrive in all. Refusals such as 400, 401 and 404 take one attempt, while
// 429 and the 5xx rows are tried again.
void TestXinvoiceClient::maps_each_answer_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<int>("times");
  QTest::addColumn<int>("attempts");
  QTest::addColumn<QString>("outcome");
  const QString refused = "client-id/api-key không hợp lệ khi gọi API check MST (127.0.0.1).";
  // With nothing scripted, the registered record answers at once.
  QTest::newRow("200") << 200 << 0 << 1 << "answer 200";
  QTest::newRow("203") << 203 << 1 << 1 << "answer 203";
  QTest::newRow("404") << 404 << 1 << 1 << "not found";
  QTest::newRow("401") << 401 << 1 << 1 << "XinvoiceApiError [401] " + refused;
  QTest::newRow("403") << 403 << 1 << 1 << "XinvoiceApiError [403] " + refused;
  QTest::newRow("400") << 400 << 1 << 1 << "XinvoiceApiError [400] Lỗi API check MST (HTTP 400).";
  QTest::newRow("418") << 418 << 1 << 1 << "XinvoiceApiError [418] Lỗi API check MST (HTTP 418).";
  QTest::newRow("410") << 410 << 1 << 1 << "XinvoiceApiError [410] Lỗi API check MST (HTTP 410).";
  // Six is the first attempt plus five retries. After the last one the status is reported through
  // the exception, as for an error that is not retried.
  QTest::newRow("429 on all six") << 429 << 6 << 6 << "XinvoiceApiError [429] Lỗi API check MST (HTTP 429).";
  QTest::newRow("500 on all six") << 500 << 6 << 6 << "XinvoiceApiError [500] Lỗi API check MST (HTTP 500).";
  QTest::newRow("503 on all six") << 503 << 6 << 6 << "XinvoiceApiError [503] Lỗi API check MST (HTTP 503).";
  // The limit case: five refusals use up the five retries, and the sixth request still gets the
  // record. One refusal more would give the row above that fails.
  QTest::newRow("429 five times, then the record") << 429 << 5 << 6 << "answer 200";
  QTest::newRow("502 twice, then the record") << 502 << 2 << 3 << "answer 200";
}

void TestXinvoiceClient::maps_each_answer() {
  QFETCH(int, status);
  QFETCH(int, times);
  QFETCH(int, attempts);
  QFETCH(QString, outcome);
  FakeTaxpayerService service;
  service.add_taxpayer(_CODE, _ACTIVE);
  // The scripted answers are used up before the registered record, so the taxpayer must be
  // registered as well for the rows that recover.
  service.script(_CODE, FakeResponse::json(R"({"error":"scripted"})", status), times);
  XinvoiceClient client(service.base_url(), fast_limiter(), 5.0, "", "");
  LogTail tail;
  QCOMPARE(QString::fromStdString(lookup(client, _CODE)), outcome);
  QCOMPARE(service.lookups_of(_CODE), attempts);
  const auto retries = tail.lines_containing("Retrying after HTTP " + std::to_string(status));
  // One log line per retry and none for the first attempt: 502 twice gives 3 attempts and 2 lines,
  // and a row with a single attempt expects no line.
  QCOMPARE(static_cast<int>(retries.size()), attempts - 1);
  // The number in the log counts retries, not requests, so the sixth request is announced as 5/5.
  if (attempts == 6) QVERIFY(retries.back().find("(attempt 5/5)") != std::string::npos);
}

// Outcomes are prefixes because the end of some messages is the system's own error text. A
// time-out or a refused connection is retried and ends as XinvoiceApiError without a status; a cut
// or oversized answer ends at once as TransportError.
void TestXinvoiceClient::transport_failures_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("outcome_prefix");
  QTest::addColumn<int>("retries");
  QTest::newRow("time-out on all six")
      << "stall"
      << "XinvoiceApiError [none] Hết thời gian chờ máy chủ 127.0.0.1 phản hồi." << 5;
  QTest::newRow("connection refused on all six")
      << "closed"
      << "XinvoiceApiError [none] Không kết nối được tới máy chủ 127.0.0.1: " << 5;
  QTest::newRow("connection cut mid-answer") << "cut"
                                             << "TransportError Lỗi kết nối mạng với máy chủ 127.0.0.1" << 0;
  // The size in the message is worked out from the constant, so changing the limit does not break
  // the row.
  QTest::newRow("answer over the size limit")
      << "huge"
      << QString("TransportError Phản hồi của máy chủ 127.0.0.1 vượt quá giới hạn %1 MB.")
             .arg(MAX_RESPONSE_BYTES / (1024 * 1024))
      << 0;
}

void TestXinvoiceClient::transport_failures() {
  QFETCH(QString, fault);
  QFETCH(QString, outcome_prefix);
  QFETCH(int, retries);
  FakeTaxpayerService service;
  service.add_taxpayer(_CODE, _ACTIVE);
  FakeResponse response = FakeResponse::json(FakeTaxpayerService::record_json(_CODE, _ACTIVE));
  response.stall = fault == "stall";
  response.cut_mid_body = fault == "cut";
  // Only the announced length is one byte over the limit; the body stays the small record. The
  // refusal therefore has to come from the announced length.
  if (fault == "huge") response.declared_length = MAX_RESPONSE_BYTES + 1;
  // Six copies cover the first attempt and five retries. With fewer, a late retry would reach the
  // plain record and succeed.
  service.script(_CODE, response, 6);
  // For "closed" the client gets a port where nothing listens, and the fake service stays unused;
  // that is why its request count is skipped at the end.
  const std::string base_url = fault == "closed"
                                   ? "http://127.0.0.1:" + std::to_string(FakeHttpServer::closed_port())
                                   : service.base_url();
  // The time-out is 0.1 seconds, so the stalled row, which waits it out six times, takes a little
  // over 0.6 seconds.
  XinvoiceClient client(base_url, fast_limiter(), 0.1, "", "");
  LogTail tail;
  const std::string outcome = lookup(client, _CODE);
  QVERIFY2(outcome.starts_with(outcome_prefix.toStdString()), outcome.c_str());
  QCOMPARE(static_cast<int>(tail.lines_containing("Retrying after network error: ").size()), retries);
  if (fault != "closed") QCOMPARE(service.lookups_of(_CODE), retries + 1);
}

void TestXinvoiceClient::redirects_are_returned_not_followed() {
  FakeTaxpayerService service;
  service.add_taxpayer("0109999999", _ACTIVE);
  FakeResponse redirect = FakeResponse::text("moved", 302);
  // The redirect points to a registered taxpayer. A client that followed it would end in "answer
  // 200", so the 302 below proves that it did not.
  redirect.headers.emplace_back("Location", service.base_url() + "/gdt-api/tax-payer/0109999999");
  service.script(_CODE, redirect);
  XinvoiceClient client(service.base_url(), fast_limiter(), 5.0, "", "");
  QCOMPARE(lookup(client, _CODE), std::string("answer 302"));
  QCOMPARE(service.looked_up_codes(), std::vector<std::string>{_CODE});
}

void TestXinvoiceClient::cookies_are_sent_back() {
  FakeTaxpayerService service;
  service.add_taxpayer(_CODE, _ACTIVE);
  FakeResponse first = FakeResponse::json(FakeTaxpayerService::record_json(_CODE, _ACTIVE));
  first.headers.emplace_back("Set-Cookie", "route=b7; Path=/");
  // Scripted for one answer only: the second lookup gets the plain record, so a cookie in that
  // request can only come from what the client kept.
  service.script(_CODE, first);
  XinvoiceClient client(service.base_url(), fast_limiter(), 5.0, "", "");
  QCOMPARE(lookup(client, _CODE), std::string("answer 200"));
  QCOMPARE(lookup(client, _CODE), std::string("answer 200"));
  const auto requests = service.requests();
  QCOMPARE(requests.size(), 2u);
  QVERIFY(!requests[0].header("Cookie"));
  // Only the name and value go back; the Path attribute tells the client where to send the cookie
  // and is not part of the header.
  QCOMPARE(requests[1].header("Cookie"), std::optional<std::string>("route=b7"));
}

void TestXinvoiceClient::default_pacing_spaces_lookups_half_a_second() {
  FakeTaxpayerService service;
  service.add_taxpayer(_CODE, _ACTIVE);
  // No limiter is passed, so the client's own default pacing is measured here.
  XinvoiceClient client(service.base_url());
  // Taken before the first lookup starts, so the measured span covers the whole spacing between
  // the two starts.
  const auto begin = std::chrono::steady_clock::now();
  QCOMPARE(lookup(client, _CODE), std::string("answer 200"));
  QCOMPARE(lookup(client, _CODE), std::string("answer 200"));
  const auto requests = service.requests();
  QCOMPARE(requests.size(), 2u);
  // The second start waits for the spacing; its arrival comes later still.
  const double second = std::chrono::duration<double>(requests[1].arrived - begin).count();
  // The 2 milliseconds allow for timers that fire slightly early.
  QVERIFY2(second >= XINVOICE_MIN_DELAY_SECONDS - 0.002, qPrintable(QString::number(second)));
}

void TestXinvoiceClient::self_signed_certificate_is_refused() {
  FakeTlsServer server;
  XinvoiceClient client(server.base_url(), fast_limiter(), 5.0, "", "");
  const std::string outcome = lookup(client, _CODE);
  QVERIFY2(outcome.starts_with("XinvoiceApiError [none] Không kết nối được tới máy chủ 127.0.0.1: "),
           outcome.c_str());
  // Without this check the zero below would also pass if the client had never reached the server.
  // Together they show that the connection ended in the handshake, before the tax code was sent.
  QVERIFY(server.handshakes_started() > 0);
  QCOMPARE(server.requests_read(), 0);
}

QTEST_GUILESS_MAIN(TestXinvoiceClient)
#include "tst_xinvoice_client.moc"
