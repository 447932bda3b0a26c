/*
 * Sends requests to fake servers on the loopback address and checks what the caller gets, what the
 * server recorded and what reached the log. Requests run as coroutines through run_on_loop, and
 * outcome_of_request catches what they throw while still inside the loop, so that an Outcome can
 * name the error's class. A LogTail has to be opened before the calls it is to watch. Clients from
 * make_client use back-off pauses that add up to 0.12 s, which keeps the tests that exhaust the
 * retries short; exchange goes past the client and so past its retries.
 */
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <QUuid>
#include <chrono>
#include <regex>

#include "app/infrastructure/http_client.h"
#include "app/utils/errors.h"
#include "support/fake_http_server.h"
#include "support/fake_tls_server.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::FakeHttpServer;
using pharnel::testing::FakeResponse;
using pharnel::testing::FakeTlsServer;
using pharnel::testing::LogTail;
using pharnel::testing::run_on_loop;

namespace {

// The pauses before the first, second and third retry; with the first attempt that makes up to
// four requests.
const std::vector<double> _BACKOFF = {0.02, 0.04, 0.06};
// Tolerance in seconds for pauses measured from the arrival times at the server.
const double _SLACK = 0.002;

// What a request ended with, seen from inside the loop so the error's kind is kept.
struct Outcome {
  // Set only when an answer came back; outcome_of leaves it empty.
  std::optional<HttpResponse> response;
  std::string kind;  // empty when a response came back
  std::string message;
  // Taken from the error; empty for TransportError and unlisted classes, which are given none
  // here.
  std::optional<int> status_code;
  std::optional<TransportFailure> failure;
};

// Sorts an exception into an Outcome by rethrowing it. Handlers are tried from top to bottom, so a
// class must come before its bases, and std::exception closes the list to catch the rest as
// "other". The pointer must not be null.
Outcome outcome_of(std::exception_ptr error) {
  Outcome outcome;
  try {
    std::rethrow_exception(error);
  } catch (const UnauthorizedError& e) {
    outcome = {{}, "UnauthorizedError", e.what(), e.status_code, {}};
  } catch (const ForbiddenError& e) {
    outcome = {{}, "ForbiddenError", e.what(), e.status_code, {}};
  } catch (const RateLimitedError& e) {
    outcome = {{}, "RateLimitedError", e.what(), e.status_code, {}};
  } catch (const ServerError& e) {
    outcome = {{}, "ServerError", e.what(), e.status_code, {}};
  } catch (const NetworkError& e) {
    outcome = {{}, "NetworkError", e.what(), e.status_code, {}};
  } catch (const RequestFailedError& e) {
    outcome = {{}, "RequestFailedError", e.what(), e.status_code, {}};
  } catch (const TransportError& e) {
    outcome = {{}, "TransportError", e.what(), {}, e.failure()};
  } catch (const std::exception& e) {
    outcome = {{}, "other", e.what(), {}, {}};
  }
  return outcome;
}

// Gives each client a RateLimiter of its own, so no limiter object is shared between tests.
std::unique_ptr<HttpClient> make_client(const std::string& base_url, double timeout_seconds = 5.0) {
  return std::make_unique<HttpClient>(base_url, std::make_shared<RateLimiter>(0.001, 3, _BACKOFF),
                                      timeout_seconds);
}

Outcome outcome_of_request(const std::function<QCoro::Task<HttpResponse>()>& request) {
  return run_on_loop<Outcome>([&]() -> QCoro::Task<Outcome> {
    // Kept outside the try block so that the handler only stores the exception and the sorting
    // happens after it.
    std::exception_ptr error;
    try {
      Outcome outcome;
      outcome.response = co_await request();
      co_return outcome;
    } catch (...) {
      error = std::current_exception();
    }
    co_return outcome_of(error);
  });
}

// By default a status such as 404 comes back as an answer to read; ClientErrorAnswer::Fail turns
// it into an error.
Outcome send_get(HttpClient& client, std::string path, Headers headers = base_headers(),
                 std::optional<QueryParams> params = {},
                 ClientErrorAnswer client_errors = ClientErrorAnswer::Read) {
  return outcome_of_request([&] { return client.get(path, headers, params, {}, client_errors); });
}

Outcome send_post(HttpClient& client, std::string path, Headers headers, nlohmann::ordered_json json) {
  return outcome_of_request([&] { return client.post(path, headers, json); });
}

// One exchange straight through the transport, with the request's own limits.
Outcome exchange(HttpRequest request) {
  // The request is captured by value, so the closure has its own copy.
  return outcome_of_request([request]() -> QCoro::Task<HttpResponse> {
    // Made inside the coroutine, since a QNetworkAccessManager has to be used on the thread that
    // created it.
    LazyNetworkManager manager;
    co_return co_await http_exchange(manager.get(), request);
  });
}

// Seconds between neighbouring arrivals: four requests give three gaps, with gap i lying before
// retry i + 1, and none or one give an empty list.
std::vector<double> gaps(const std::vector<pharnel::testing::RecordedRequest>& requests) {
  std::vector<double> result;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    result.push_back(std::chrono::duration<double>(requests[i].arrived - requests[i - 1].arrived).count());
  }
  return result;
}

std::vector<std::string> header_names(const Headers& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) names.push_back(name);
  return names;
}

}  // namespace

// Needed for FakeResponse to travel through a QVariant, as addColumn and QFETCH do with table
// values; the macro has to stand outside the namespace.
Q_DECLARE_METATYPE(FakeResponse)

class TestHttpClient : public QObject {
  Q_OBJECT
 private slots:
  void failing_statuses_map_to_portal_errors_data();
  void failing_statuses_map_to_portal_errors();
  void retried_status_then_success_returns_the_success();
  void other_statuses_come_back_as_answers_data();
  void other_statuses_come_back_as_answers();
  void stall_on_every_attempt_ends_in_network_error();
  void refused_connection_ends_in_network_error();
  void connection_cut_mid_body_is_not_retried();
  void cookies_set_by_an_answer_are_sent_back();
  void headers_go_out_in_the_order_given();
  void query_string_is_fully_encoded_data();
  void query_string_is_fully_encoded();
  void json_body_keeps_member_order();
  void authenticated_headers_differ_only_in_request_id();
  void request_log_masks_authorization_and_never_shows_the_body();
  void answer_over_the_size_limit_fails_without_waiting_data();
  void answer_over_the_size_limit_fails_without_waiting();
  void portal_answers_are_bounded_by_the_shipped_limit();
  void corrupt_compressed_body_is_a_transport_failure();
  void failed_proxy_is_not_retried();
  void self_signed_certificate_is_refused();
  void answer_json_refuses_deep_nesting();
  void answer_that_is_not_json_is_told_in_vietnamese_data();
  void answer_that_is_not_json_is_told_in_vietnamese();
};

void TestHttpClient::failing_statuses_map_to_portal_errors_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");
  // Requests the server should see in all: 4 is the first plus three retries, 1 means the status
  // is not retried.
  QTest::addColumn<int>("attempts");
  // Portal data is asked for with ClientErrorAnswer::Fail, as search pages and details are.
  QTest::addColumn<bool>("portal_data");
  QTest::newRow("401") << 401 << "UnauthorizedError"
                       << "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại." << 1 << false;
  QTest::newRow("403") << 403 << "ForbiddenError"
                       << "Yêu cầu bị từ chối (403)." << 1 << false;
  QTest::newRow("429") << 429 << "RateLimitedError"
                       << "TCT đang giới hạn số lượng yêu cầu." << 4 << false;
  QTest::newRow("500") << 500 << "ServerError"
                       << "Lỗi máy chủ TCT (HTTP 500)." << 4 << false;
  QTest::newRow("502") << 502 << "ServerError"
                       << "Lỗi máy chủ TCT (HTTP 502)." << 4 << false;
  QTest::newRow("503") << 503 << "ServerError"
                       << "Lỗi máy chủ TCT (HTTP 503)." << 4 << false;
  // The statuses that have a kind of their own keep it when portal data is asked for.
  QTest::newRow("401, portal data") << 401 << "UnauthorizedError"
                                    << "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại." << 1 << true;
  QTest::newRow("429, portal data") << 429 << "RateLimitedError"
                                    << "TCT đang giới hạn số lượng yêu cầu." << 4 << true;
  QTest::newRow("503, portal data") << 503 << "ServerError"
                                    << "Lỗi máy chủ TCT (HTTP 503)." << 4 << true;
  // For portal data any other failing status is no answer to read: it fails at once, naming itself.
  for (const int status : {400, 404, 405, 418, 422, 451, 499}) {
    QTest::addRow("%d, portal data", status)
        << status << "RequestFailedError" << QString("Yêu cầu tới TCT thất bại (HTTP %1).").arg(status) << 1
        << true;
  }
}

void TestHttpClient::failing_statuses_map_to_portal_errors() {
  QFETCH(int, status);
  QFETCH(QString, kind);
  QFETCH(QString, message);
  QFETCH(int, attempts);
  QFETCH(bool, portal_data);
  FakeHttpServer server;
  // Answers each attempt alike, so a retried status fails until the retries run out.
  server.set_handler([status](const auto&) { return FakeResponse::json(R"({"message":"no"})", status); });
  auto client = make_client(server.base_url());
  LogTail tail;
  const Outcome outcome = send_get(*client, "/api/query/invoices/purchase", base_headers(), {},
                                   portal_data ? ClientErrorAnswer::Fail : ClientErrorAnswer::Read);
  QCOMPARE(QString::fromStdString(outcome.kind), kind);
  QCOMPARE(QString::fromStdString(outcome.message), message);
  QCOMPARE(outcome.status_code, std::optional<int>(status));
  const auto requests = server.requests();
  QCOMPARE(static_cast<int>(requests.size()), attempts);
  const auto pauses = gaps(requests);
  // Only lower bounds: a busy machine can stretch a pause. After a 503 the gaps must reach 18, 38
  // and 58 ms; a status tried once has no gaps to check.
  for (std::size_t i = 0; i < pauses.size(); ++i) QVERIFY(pauses[i] >= _BACKOFF[i] - _SLACK);
  // One log line for each retry: none for 401, three for 429.
  QCOMPARE(static_cast<int>(tail.lines_containing("Retrying after HTTP " + std::to_string(status)).size()),
           attempts - 1);
}

void TestHttpClient::retried_status_then_success_returns_the_success() {
  FakeHttpServer server;
  // Queued answers are served in order, so the first attempt gets the 503 and the retry the 200.
  server.enqueue(FakeResponse::json("{}", 503));
  server.enqueue(FakeResponse::json(R"({"ok":true})", 200));
  auto client = make_client(server.base_url());
  LogTail tail;
  const Outcome outcome = send_get(*client, "/x");
  QVERIFY(outcome.response);
  QCOMPARE(outcome.response->status, 200);
  QVERIFY(outcome.response->json()["ok"] == true);
  // The number counts retries, not requests: the second request is announced as attempt 1 of 3.
  QCOMPARE(tail.lines_containing("Retrying after HTTP 503 (attempt 1/3)").size(), 1u);
}

void TestHttpClient::other_statuses_come_back_as_answers_data() {
  QTest::addColumn<FakeResponse>("answer");
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("portal_data");
  QTest::newRow("404 page") << FakeResponse::text("<html>not here</html>", 404) << 404 << false;
  QTest::newRow("400 with JSON") << FakeResponse::json(R"({"message":"Mã captcha không đúng"})", 400) << 400
                                 << false;
  QTest::newRow("418 with JSON") << FakeResponse::json(R"({"message":"x"})", 418) << 418 << false;
  QTest::newRow("422 with JSON") << FakeResponse::json(R"({"message":"x"})", 422) << 422 << false;
  QTest::newRow("200") << FakeResponse::json(R"({"ok":true})") << 200 << false;
  QTest::newRow("204") << FakeResponse::text("", 204) << 204 << false;
  // The test's server would answer the new location as well, so a followed redirect would show as
  // a second request.
  FakeResponse redirect = FakeResponse::text("<html>moved</html>", 302);
  redirect.headers.emplace_back("Location", "/login");
  QTest::newRow("302 not followed") << redirect << 302 << false;
  // Below 400 portal data is an answer too (its body then has to read as the data).
  QTest::newRow("200, portal data") << FakeResponse::json(R"({"ok":true})") << 200 << true;
  QTest::newRow("302 not followed, portal data") << redirect << 302 << true;
}

// The captcha and login exchanges read such answers: the portal gives its reason for a
// refused captcha or login in them.
void TestHttpClient::other_statuses_come_back_as_answers() {
  QFETCH(FakeResponse, answer);
  QFETCH(int, status);
  QFETCH(bool, portal_data);
  FakeHttpServer server;
  server.set_handler([answer](const auto&) { return answer; });
  auto client = make_client(server.base_url());
  const Outcome outcome = send_get(*client, "/api/captcha", base_headers(), {},
                                   portal_data ? ClientErrorAnswer::Fail : ClientErrorAnswer::Read);
  QVERIFY2(outcome.response, outcome.message.c_str());
  QCOMPARE(outcome.response->status, status);
  QCOMPARE(outcome.response->body, answer.body);
  QCOMPARE(server.request_count(), 1u);  // neither retried nor redirected
  // send_post has no choice of ClientErrorAnswer, so these rows end here.
  if (portal_data) return;
  const Outcome posted = send_post(*client, "/api/security-taxpayer/authenticate", base_headers(),
                                   nlohmann::ordered_json::object());
  QVERIFY2(posted.response, posted.message.c_str());
  QCOMPARE(posted.response->status, status);
  QCOMPARE(posted.response->body, answer.body);
}

void TestHttpClient::stall_on_every_attempt_ends_in_network_error() {
  FakeHttpServer server;
  server.set_handler([](const auto&) {
    FakeResponse stalled;
    stalled.stall = true;
    return stalled;
  });
  // Four attempts of 0.2 s and 0.12 s of pauses keep the whole stall at about 0.9 s.
  auto client = make_client(server.base_url(), 0.2);
  LogTail tail;
  const Outcome outcome = send_get(*client, "/x");
  QCOMPARE(QString::fromStdString(outcome.kind), QString("NetworkError"));
  QCOMPARE(outcome.message, std::string("Hết thời gian chờ máy chủ 127.0.0.1 phản hồi."));
  QCOMPARE(outcome.status_code, std::nullopt);
  QCOMPARE(server.request_count(), 4u);
  // Three lines for four attempts: the last failure is final and announces no retry.
  QCOMPARE(tail.lines_containing("Retrying after network error: Hết thời gian chờ").size(), 3u);
}

void TestHttpClient::refused_connection_ends_in_network_error() {
  // Nothing listens on this port, so the connection is refused.
  auto client = make_client("http://127.0.0.1:" + std::to_string(FakeHttpServer::closed_port()));
  LogTail tail;
  const Outcome outcome = send_get(*client, "/x");
  QCOMPARE(QString::fromStdString(outcome.kind), QString("NetworkError"));
  // In Vietnamese for the user; Qt's own English text only in the log.
  QCOMPARE(outcome.message,
           std::string("Không kết nối được tới máy chủ 127.0.0.1: máy chủ từ chối kết nối."));
  QCOMPARE(outcome.status_code, std::nullopt);
  // With no server to count requests, the log is the only witness of the three retries.
  QCOMPARE(tail.lines_containing("Retrying after network error: Không kết nối được").size(), 3u);
  QVERIFY(!tail.lines_containing("Connection refused").empty());
}

void TestHttpClient::connection_cut_mid_body_is_not_retried() {
  FakeHttpServer server;
  server.set_handler([](const auto&) {
    // The body has to be long enough for the cut to fall inside it.
    FakeResponse cut = FakeResponse::json(R"({"key":"k","content":"a long enough body"})");
    cut.cut_mid_body = true;
    return cut;
  });
  auto client = make_client(server.base_url());
  LogTail tail;
  const Outcome outcome = send_get(*client, "/x");
  // An answer lost after it has begun is a TransportError and reaches the caller after one
  // attempt, unlike the NetworkError of a refused connection, which comes after the retries.
  QCOMPARE(QString::fromStdString(outcome.kind), QString("TransportError"));
  QCOMPARE(outcome.failure, std::optional(TransportFailure::Other));
  QCOMPARE(outcome.message,
           std::string("Lỗi kết nối mạng với máy chủ 127.0.0.1: máy chủ đóng kết nối giữa chừng."));
  QCOMPARE(server.request_count(), 1u);
  QVERIFY(tail.lines_containing("Retrying").empty());
}

void TestHttpClient::cookies_set_by_an_answer_are_sent_back() {
  FakeHttpServer server;
  FakeResponse with_cookie = FakeResponse::json("{}");
  with_cookie.headers.emplace_back("Set-Cookie", "JSESSIONID=abc123; Path=/");
  server.enqueue(with_cookie);
  server.enqueue(FakeResponse::json("{}"));
  auto client = make_client(server.base_url());
  QVERIFY(send_get(*client, "/api/captcha").response);
  QVERIFY(send_post(*client, "/api/security-taxpayer/authenticate", base_headers(), {{"a", 1}}).response);
  const auto requests = server.requests();
  QCOMPARE(requests.size(), 2u);
  QCOMPARE(requests[0].header("Cookie"), std::nullopt);
  // Only the name and value go back; Path=/ stays with the client and makes the cookie match the
  // second path.
  QCOMPARE(requests[1].header("Cookie"), std::optional<std::string>("JSESSIONID=abc123"));
}

void TestHttpClient::headers_go_out_in_the_order_given() {
  FakeHttpServer server;
  auto client = make_client(server.base_url());
  const Headers headers = authenticated_headers("tok");
  QVERIFY(send_get(*client, "/x", headers).response);
  const auto sent = server.requests().at(0).headers;
  Headers ours;
  // Walks the headers as the server received them and keeps those with a name we gave, so headers
  // added by Qt drop out and the order on the wire is preserved. Names are compared exactly,
  // including case.
  for (const auto& [name, value] : sent) {
    for (const auto& [given, given_value] : headers) {
      if (given == name) ours.emplace_back(name, value);
    }
  }
  // Also fails if one of our headers is missing, changed or sent twice.
  QCOMPARE(ours, headers);
}

void TestHttpClient::query_string_is_fully_encoded_data() {
  QTest::addColumn<QueryParams>("params");
  QTest::addColumn<QString>("target");
  // Without parameters not even the question mark is sent.
  QTest::newRow("no parameters") << QueryParams{} << "/api/q";
  QTest::newRow("order and numbers") << QueryParams{{"sort", "tdlap:desc"}, {"size", "15"}}
                                     << "/api/q?sort=tdlap%3Adesc&size=15";
  // A space becomes %20, and a plus sign %2B, because a bare + is often read as a space.
  QTest::newRow("reserved characters")
      << QueryParams{{"search", "tdlap=ge=01/08/2026T00:00:00;ttxly==5"}, {"a+b", "x y&z"}}
      << "/api/q?search=tdlap%3Dge%3D01%2F08%2F2026T00%3A00%3A00%3Bttxly%3D%3D5&a%2Bb=x%20y%26z";
  // Each non-ASCII byte of the UTF-8 text is encoded by itself: ê is C3 AA, hence t%C3%AAn.
  QTest::newRow("UTF-8 names and values")
      << QueryParams{{"tên", "Hóa đơn"}} << "/api/q?t%C3%AAn=H%C3%B3a%20%C4%91%C6%A1n";
  // A parameter without a value keeps its name and an empty value instead of being dropped.
  QTest::newRow("absent value") << QueryParams{{"state", std::nullopt}, {"x", "1"}} << "/api/q?state=&x=1";
}

void TestHttpClient::query_string_is_fully_encoded() {
  QFETCH(QueryParams, params);
  QFETCH(QString, target);
  FakeHttpServer server;
  auto client = make_client(server.base_url());
  QVERIFY(send_get(*client, "/api/q", base_headers(), params).response);
  QCOMPARE(QString::fromStdString(server.requests().at(0).target), target);
  if (params.empty()) {  // absent parameters behave like an empty list
    QVERIFY(send_get(*client, "/api/q", base_headers(), std::nullopt).response);
    QCOMPARE(QString::fromStdString(server.requests().at(1).target), target);
  }
}

void TestHttpClient::json_body_keeps_member_order() {
  FakeHttpServer server;
  auto client = make_client(server.base_url());
  // ordered_json keeps the order of insertion; the plain json type sorts its keys and would send
  // password before username.
  nlohmann::ordered_json body;
  body["ckey"] = "k";
  body["cvalue"] = "ab12";
  body["username"] = "0101234567";
  body["password"] = "mật khẩu";
  QVERIFY(send_post(*client, "/api/login", base_headers(), body).response);
  const auto request = server.requests().at(0);
  QCOMPARE(request.method, std::string("POST"));
  QCOMPARE(request.body,
           std::string(R"({"ckey":"k","cvalue":"ab12","username":"0101234567","password":"mật khẩu"})"));
  QCOMPARE(request.header("Content-Type"), std::optional<std::string>("application/json"));
}

void TestHttpClient::authenticated_headers_differ_only_in_request_id() {
  const Headers first = authenticated_headers("tok");
  const Headers second = authenticated_headers("tok");
  const std::vector<std::string> names = {"Accept",     "Accept-Language", "Authorization",
                                          "request-id", "End-Point",       "Referer"};
  QCOMPARE(header_names(first), names);
  QCOMPARE(header_names(second), names);
  // Walks both lists by position, relying on the name checks above for their length and order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "request-id") {
      QVERIFY(first[i].second != second[i].second);
    } else {
      QCOMPARE(first[i].second, second[i].second);
    }
  }
  // Version 4 shows in the 4 opening the third group and the variant in 8, 9, a or b opening the
  // fourth.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  QVERIFY(std::regex_match(first[3].second, uuid_v4));
  QVERIFY(std::regex_match(second[3].second, uuid_v4));
  QCOMPARE(first[2].second, std::string("Bearer tok"));
  QCOMPARE(first[4].second, SEARCH_PAGE_PATH);
  QCOMPARE(first[5].second, REFERER_URL);
  // Authorization, request-id and End-Point belong to the authenticated set only.
  QCOMPARE(header_names(base_headers()), (std::vector<std::string>{"Accept", "Accept-Language", "Referer"}));
}

void TestHttpClient::request_log_masks_authorization_and_never_shows_the_body() {
  FakeHttpServer server;
  auto client = make_client(server.base_url());
  const Headers headers = authenticated_headers("secret-token-value");
  LogTail tail;
  QVERIFY(send_post(*client, "/api/login", headers, {{"password", "body-secret"}}).response);
  QVERIFY(send_get(*client, "/api/q", headers, QueryParams{{"size", "15"}}).response);
  // Filters by the client's logger name; one line is expected for each of the two requests, in
  // sending order.
  const auto lines = tail.lines_containing("app.infrastructure.http_client: ");
  QCOMPARE(lines.size(), 2u);
  QVERIFY(lines[0].find("POST /api/login params=") != std::string::npos);
  QVERIFY(lines[1].find("GET /api/q params=") != std::string::npos);
  QVERIFY(lines[1].find(R"("size":"15")") != std::string::npos);
  for (const auto& line : lines) {
    QVERIFY(line.find(R"("Authorization":"***REDACTED***")") != std::string::npos);
    // Index 2 is Authorization, checked as masked just above; the other headers must appear with
    // their values in clear.
    for (std::size_t i : {0, 1, 3, 4, 5}) {
      QVERIFY2(line.find('"' + headers[i].first + "\":\"" + headers[i].second + '"') != std::string::npos,
               line.c_str());
    }
  }
  // Searches the whole log, not just the client's lines, so the token and body may not appear
  // through another logger either.
  const std::string text = tail.text();
  QVERIFY(text.find("secret-token-value") == std::string::npos);
  QVERIFY(text.find("body-secret") == std::string::npos);
}

void TestHttpClient::answer_over_the_size_limit_fails_without_waiting_data() {
  QTest::addColumn<FakeResponse>("answer");
  QTest::addColumn<bool>("refused");
  // Matches the 4096 byte limit that the test puts into its request.
  const std::string at_limit(4096, 'x');
  FakeResponse announced = FakeResponse::json("{}");
  // One byte over the limit, announced with a body of only two bytes: the refusal has to rest on
  // the announced length.
  announced.declared_length = 4097;
  FakeResponse streamed = FakeResponse::json(at_limit + "x");
  // -1 sends no length, so the body of 4097 bytes has to be counted as it arrives.
  streamed.declared_length = -1;
  QTest::newRow("length announced over the limit") << announced << true;
  QTest::newRow("unannounced body grows over the limit") << streamed << true;
  // Deflated to a few hundred bytes; what counts is the size once decoded.
  FakeResponse inflating = FakeResponse::json(qCompress(QByteArray(100000, 'x')).mid(4).toStdString());
  inflating.headers.emplace_back("Content-Encoding", "deflate");
  QTest::newRow("compressed body inflates over the limit") << inflating << true;
  // The limit itself is still allowed.
  QTest::newRow("body at the limit") << FakeResponse::json(at_limit) << false;
}

// The answers that go over the limit never end: only a check made while they arrive can
// fail them before the (long) transfer time-out.
void TestHttpClient::answer_over_the_size_limit_fails_without_waiting() {
  QFETCH(FakeResponse, answer);
  QFETCH(bool, refused);
  FakeHttpServer server;
  server.enqueue(answer);
  // Much longer than the exchange should take: finishing within 10 s shows that the size check,
  // not the timer, ended it.
  const double timeout_seconds = 20.0;
  HttpRequest request{
      "GET", build_url(server.base_url(), "/x"), base_headers(), std::nullopt, timeout_seconds, 4096};
  const auto begin = std::chrono::steady_clock::now();
  // Goes past HttpClient, whose own limit is not the 4096 bytes under test.
  const Outcome outcome = exchange(request);
  // An abort by the transfer timer would also surface what had arrived by then.
  QVERIFY(std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(timeout_seconds / 2));
  if (!refused) {
    QVERIFY2(outcome.response, outcome.message.c_str());
    QCOMPARE(outcome.response->body.size(), 4096u);
    return;
  }
  QCOMPARE(QString::fromStdString(outcome.kind), QString("TransportError"));
  QCOMPARE(outcome.failure, std::optional(TransportFailure::Other));
  QCOMPARE(outcome.message, std::string("Phản hồi của máy chủ 127.0.0.1 vượt quá giới hạn 4096 byte."));
}

void TestHttpClient::portal_answers_are_bounded_by_the_shipped_limit() {
  FakeHttpServer server;
  FakeResponse huge = FakeResponse::json("{}");
  // Only the length is announced, one byte too many, so nothing of that size is sent.
  huge.declared_length = MAX_RESPONSE_BYTES + 1;
  // A handler, not a single queued answer, so an unwanted retry would meet the same answer and
  // show in the request count.
  server.set_handler([huge](const auto&) { return huge; });
  auto client = make_client(server.base_url());
  LogTail tail;
  const Outcome outcome = send_get(*client, "/api/query/invoices/purchase");
  QCOMPARE(QString::fromStdString(outcome.kind), QString("TransportError"));
  QCOMPARE(outcome.message, "Phản hồi của máy chủ 127.0.0.1 vượt quá giới hạn " +
                                std::to_string(MAX_RESPONSE_BYTES / (1024 * 1024)) + " MB.");
  QCOMPARE(server.request_count(), 1u);
  QVERIFY(tail.lines_containing("Retrying").empty());
}

void TestHttpClient::corrupt_compressed_body_is_a_transport_failure() {
  FakeHttpServer server;
  FakeResponse corrupt = FakeResponse::json("this is not gzip data at all, not even its header");
  // The label promises gzip while the body lacks the gzip header, so decoding fails from the first
  // bytes.
  corrupt.headers.emplace_back("Content-Encoding", "gzip");
  server.set_handler([corrupt](const auto&) { return corrupt; });
  auto client = make_client(server.base_url());
  LogTail tail;
  const Outcome outcome = send_get(*client, "/api/captcha");
  QCOMPARE(QString::fromStdString(outcome.kind), QString("TransportError"));
  QCOMPARE(outcome.failure, std::optional(TransportFailure::Other));
  QCOMPARE(outcome.message,
           std::string("Lỗi kết nối mạng với máy chủ 127.0.0.1: phản hồi của máy chủ bị hỏng hoặc "
                       "không giải nén được."));
  QVERIFY(!tail.lines_containing("Decompression failed").empty());
  QCOMPARE(server.request_count(), 1u);
}

void TestHttpClient::failed_proxy_is_not_retried() {
  // Loopback addresses bypass the proxy, so the portal gets a name that is never looked up:
  // the tunnel to it is asked of the proxy, and the proxy refuses the connection.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1",
                                                   static_cast<quint16>(FakeHttpServer::closed_port())));
  auto client = make_client("https://portal.invalid");
  LogTail tail;
  const Outcome outcome = send_get(*client, "/api/captcha");
  // The application proxy holds for the whole process. It is reset before the checks, because a
  // failed check returns at once and would leave the dead proxy in place for later tests.
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
  // A refused connection to the server itself would be a NetworkError after retries; a refused
  // proxy is not.
  QVERIFY2(outcome.kind == "TransportError", outcome.message.c_str());
  QCOMPARE(outcome.failure, std::optional(TransportFailure::Other));
  QVERIFY(tail.lines_containing("Retrying").empty());
}

void TestHttpClient::self_signed_certificate_is_refused() {
  FakeTlsServer server;
  auto client = make_client(server.base_url());
  const Outcome outcome = send_get(*client, "/api/captcha");
  QCOMPARE(QString::fromStdString(outcome.kind), QString("NetworkError"));
  QCOMPARE(outcome.message,
           std::string("Không kết nối được tới máy chủ 127.0.0.1: không lập được kết nối bảo mật "
                       "(chứng chỉ của máy chủ không hợp lệ hoặc không tin cậy)."));
  // Shows that the client got as far as the TLS handshake, so the refusal is about the certificate
  // and not an unreachable port.
  QVERIFY(server.handshakes_started() > 0);
  // No request was read, so neither headers nor cookies reached the server over the refused
  // connection.
  QCOMPARE(server.requests_read(), 0);

  // Control: the same server answers a client that trusts its certificate.
  QNetworkAccessManager trusting;
  QNetworkRequest request(QUrl(QString::fromStdString(server.base_url() + "/api/captcha")));
  // A copy, so the added trust applies to this one request and not to the process.
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // Replaces the list of authorities, leaving the fake server's certificate as the only one.
  tls.setCaCertificates({FakeTlsServer::certificate()});
  request.setSslConfiguration(tls);
  QNetworkReply* reply = trusting.get(request);
  QSignalSpy finished(reply, &QNetworkReply::finished);
  QVERIFY(finished.wait(10000));
  QCOMPARE(reply->error(), QNetworkReply::NoError);
  // Shows that the zero above comes from the refusal, not from a server that cannot answer.
  QCOMPARE(server.requests_read(), 1);
  reply->deleteLater();
}

void TestHttpClient::answer_json_refuses_deep_nesting() {
  // Deep enough to overflow the stack through recursive copies of the value, were it built.
  const std::size_t depth = 100000;
  // The brackets are balanced and so valid JSON; only the depth can be the reason for refusal. The
  // response is built by hand, without a server.
  const HttpResponse response{200, {}, std::string(depth, '[') + std::string(depth, ']'), "tct.example"};
  LogTail log;
  try {
    response.json();
    QFAIL("a deeply nested answer was read");
  } catch (const ValueError& error) {
    // The user gets the same text as for an answer that is not JSON; the depth is named only in
    // the log line checked below.
    QCOMPARE(std::string(error.what()),
             "Máy chủ tct.example trả về nội dung không phải dữ liệu như mong đợi (HTTP 200), có thể "
             "do máy chủ đang bảo trì. Vui lòng thử lại sau.");
  }
  QCOMPARE(log.lines_containing("nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels").size(),
           1u);
}

void TestHttpClient::answer_that_is_not_json_is_told_in_vietnamese_data() {
  QTest::addColumn<FakeResponse>("answer");
  QTest::addColumn<QString>("logged");  // the reader's own text, for the log only
  QTest::newRow("maintenance page") << FakeResponse::text("<html><body>Hệ thống đang bảo trì</body></html>",
                                                          200)
                                    << "[json.exception.parse_error.101] parse error at line 1, column 1: "
                                       "syntax error while parsing value - "
                                       "invalid literal; last read: '<'";
  // The exception id is enough to recognise the reader's text in the log.
  QTest::newRow("empty body") << FakeResponse::text("", 200) << "[json.exception.parse_error.101]";
  FakeResponse redirect = FakeResponse::text("<html>Moved</html>", 302);
  redirect.headers.emplace_back("Location", "/dang-nhap");
  QTest::newRow("redirect page") << redirect << "[json.exception.parse_error.101]";
  // Valid JSON by its grammar, but 1e999 does not fit a double, hence a different id from the
  // syntax errors.
  QTest::newRow("number out of range")
      << FakeResponse::json(R"({"total": 1e999})") << "[json.exception.out_of_range.406]";
  // Written raw, the line break would start a log line of its own reading INFO forged.
  QTest::newRow("control characters in the answer")
      << FakeResponse::text("\x1b[31m\nINFO forged", 200) << "[json.exception.parse_error.101]";
}

void TestHttpClient::answer_that_is_not_json_is_told_in_vietnamese() {
  QFETCH(FakeResponse, answer);
  QFETCH(QString, logged);
  FakeHttpServer server;
  server.set_handler([answer](const auto&) { return answer; });
  auto client = make_client(server.base_url());
  const Outcome outcome = send_get(*client, "/query/invoices/purchase");
  // The exchange itself succeeds, with status 200 or 302; the failure comes only when the body is
  // read as JSON.
  QVERIFY2(outcome.response, outcome.message.c_str());
  // Opened after the request, so only what json() writes is searched.
  LogTail log;
  try {
    outcome.response->json();
    QFAIL("the answer was read as JSON");
  } catch (const UnexpectedAnswerError& error) {
    QCOMPARE(QString::fromUtf8(error.what()),
             QString("Máy chủ 127.0.0.1 trả về nội dung không phải dữ liệu như mong đợi (HTTP %1), có thể do "
                     "máy chủ đang bảo trì. Vui lòng thử lại sau.")
                 .arg(answer.status));
    QCOMPARE(error.status_code, std::optional<int>(answer.status));
  }
  const auto lines = log.lines_containing(logged.toStdString());
  QCOMPARE(lines.size(), 1u);
  // The answer itself reaches the log on one line, its control characters spelled out.
  QVERIFY(log.text().find('\x1b') == std::string::npos);
}

QTEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
