/*
 * Checks how a captcha is fetched from a fake portal: the request sent, the members read and the
 * message for each kind of failure. The portal is set up first, then the client made from it is
 * handed to the service, and get_captcha runs on an event loop. The last test uses no portal, only
 * a port on which nobody listens.
 */
#include <QTest>

#include "app/services/captcha_service.h"
#include "config.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

// Needed to keep a BadAnswer in a table column and fetch it again with QFETCH.
Q_DECLARE_METATYPE(BadAnswer)

class TestCaptchaService : public QObject {
  Q_OBJECT
 private slots:
  void fetches_with_base_headers_and_no_query();
  void bad_answers_fail_with_their_message_data();
  void bad_answers_fail_with_their_message();
  void refused_connection_fails_with_connection_message();
};

void TestCaptchaService::fetches_with_base_headers_and_no_query() {
  FakePortal portal;
  portal.set_captcha(FakePortal::png_picture_base64(), "x");
  auto client = portal.make_client();
  CaptchaService service(*client);
  const auto captcha = run_on_loop<CaptchaResponse>([&] { return service.get_captcha(); });
  QCOMPARE(captcha.key, std::string("captcha-1"));
  QCOMPARE(captcha.content, FakePortal::png_picture_base64());
  // Members other than key and content are kept here; those two must not be repeated.
  QCOMPARE(captcha.extra.dump(), std::string(R"({"ttl":120})"));
  const auto requests = portal.captcha_requests();
  QCOMPARE(requests.size(), 1u);
  // The target would include a query string, so equality with the bare endpoint proves there is
  // none.
  QCOMPARE(requests[0].target, CAPTCHA_ENDPOINT);
  for (const auto& [name, value] : base_headers()) QCOMPARE(requests[0].header(name), std::optional(value));
  QCOMPARE(requests[0].header("Authorization"), std::nullopt);
}

void TestCaptchaService::bad_answers_fail_with_their_message_data() {
  QTest::addColumn<BadAnswer>("bad");
  auto rows = FakePortal::failing_answers();
  // The three rows share one user message: a wrong outer kind, a null and a missing member are not
  // told apart there, and the details go to the log.
  rows.push_back({"JSON array", FakeResponse::json(R"([{"key":"k","content":"c"}])"), 1,
                  "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200): thiếu trường cần có hoặc có "
                  "trường không đúng kiểu. "
                  "Chi tiết đã được ghi vào nhật ký."});
  // Null fails here because the key is required; content is required too, as the next row shows.
  rows.push_back({"key null", FakeResponse::json(R"({"key":null,"content":"<svg/>"})"), 1,
                  "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200): thiếu trường cần có hoặc có "
                  "trường không đúng kiểu. "
                  "Chi tiết đã được ghi vào nhật ký."});
  rows.push_back({"content missing", FakeResponse::json(R"({"key":"k"})"), 1,
                  "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200): thiếu trường cần có hoặc có "
                  "trường không đúng kiểu. "
                  "Chi tiết đã được ghi vào nhật ký."});
  for (const auto& row : rows) QTest::newRow(row.name.c_str()) << row;
}

void TestCaptchaService::bad_answers_fail_with_their_message() {
  QFETCH(BadAnswer, bad);
  FakePortal portal;
  // The same answer is queued once per expected request, and the count at the end must match it:
  // with a repeat of 1, a second request would fail the test.
  for (int i = 0; i < bad.repeat; ++i) portal.fail_captcha_with(bad.response);
  auto client = portal.make_client(0.3);
  CaptchaService service(*client);
  const auto failure = failure_of<CaptchaResponse>([&] { return service.get_captcha(); });
  QVERIFY(failure);
  QVERIFY2(bad.matches(*failure), failure->c_str());
  QCOMPARE(static_cast<int>(portal.captcha_requests().size()), bad.repeat);
}

void TestCaptchaService::refused_connection_fails_with_connection_message() {
  HttpClient client("http://127.0.0.1:" + std::to_string(FakeHttpServer::closed_port()),
                    std::make_shared<RateLimiter>(0.001, 3, std::vector{0.01}));
  CaptchaService service(client);
  const auto failure = failure_of<CaptchaResponse>([&] { return service.get_captcha(); });
  QVERIFY(failure);
  // Only the start is compared, since the text after the colon is the reason for the failed
  // connection and can differ between systems. The host is named without its port.
  QVERIFY2(failure->starts_with("Không kết nối được tới máy chủ 127.0.0.1: "), failure->c_str());
}

QTEST_MAIN(TestCaptchaService)
#include "tst_captcha_service.moc"
