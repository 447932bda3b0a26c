/*
 * Checks the login against a fake portal: what is sent, what comes back, what is logged and which
 * message a bad answer gives. log_in runs the whole path on an event loop, fetching a captcha
 * first because the login body must carry its key. The failure tests skip the captcha and queue
 * bad answers on the portal before calling authenticate directly. Each test builds its own portal
 * and client, so no login carries over to the next test.
 */
#include <QTest>

#include "app/services/auth_service.h"
#include "app/services/captcha_service.h"
#include "config.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

// Lets a BadAnswer travel in a QVariant, which the table column and QFETCH need. The macro has to
// stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(BadAnswer)

namespace {

// The secrecy test searches the log for these values as plain substrings, so the password, answer
// and token must be texts that ordinary log lines do not contain.
const std::string _USER = "0312345678";
const std::string _PASSWORD = "Kh0ng-ai-biet!";
const std::string _ANSWER = "q7w8e";
const std::string _TOKEN = "eyJhbGciOi.secret-portal-token.sig";

// Fetches a captcha, then logs in with its key and the given answer.
AuthSession log_in(HttpClient& client, const std::string& answer) {
  // Both services live in the coroutine, so they stay alive across each co_await. The lambda
  // captures by reference, which holds because run_on_loop hands back the finished session before
  // log_in returns.
  return run_on_loop<AuthSession>([&]() -> QCoro::Task<AuthSession> {
    CaptchaService captchas(client);
    AuthService auth(client);
    const CaptchaResponse captcha = co_await captchas.get_captcha();
    co_return co_await auth.authenticate(_USER, _PASSWORD, captcha.key, answer);
  });
}

void prepare(FakePortal& portal) {
  portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
  portal.set_account(_USER, _PASSWORD);
  portal.set_token(_TOKEN);
}

}  // namespace

class TestAuthService : public QObject {
  Q_OBJECT
 private slots:
  void login_posts_the_body_with_base_headers();
  void secrets_reach_neither_log_nor_stderr();
  void bad_answers_fail_with_their_message_data();
  void bad_answers_fail_with_their_message();
};

void TestAuthService::login_posts_the_body_with_base_headers() {
  FakePortal portal;
  prepare(portal);
  auto client = portal.make_client();
  LogTail tail;
  const AuthSession session = log_in(*client, _ANSWER);
  QCOMPARE(session.token, _TOKEN);
  // The default of 0 would show up if the member were missing, so 1800 proves that the portal's
  // whole answer is kept beside the token.
  QCOMPARE(session.raw_response.value("expires_in", 0), 1800);
  const auto requests = portal.login_requests();
  QCOMPARE(requests.size(), 1u);
  QCOMPARE(requests[0].target, LOGIN_ENDPOINT);
  // Compared as one string, which also fixes the member order and the compact form without blanks.
  QCOMPARE(requests[0].body, R"({"ckey":"captcha-1","cvalue":")" + _ANSWER + R"(","username":")" + _USER +
                                 R"(","password":")" + _PASSWORD + R"("})");
  for (const auto& [name, value] : base_headers()) QCOMPARE(requests[0].header(name), std::optional(value));
  // No token exists before the login, so the request must not claim one.
  QCOMPARE(requests[0].header("Authorization"), std::nullopt);
  QCOMPARE(
      tail.lines_containing("app.services.auth_service: Authenticating user (credentials redacted)").size(),
      1u);
}

void TestAuthService::secrets_reach_neither_log_nor_stderr() {
  FakePortal portal;
  prepare(portal);
  auto client = portal.make_client();
  LogTail tail;
  StderrCapture stderr_capture;
  // The failed login comes first so that the log of the error path is searched too; its answer is
  // therefore one of the secrets below.
  QVERIFY_THROWS_EXCEPTION(TaskFailed, log_in(*client, "wrong"));
  QCOMPARE(log_in(*client, _ANSWER).token, _TOKEN);
  const std::string logged = tail.text();
  const std::string console = stderr_capture.text();
  QVERIFY(logged.find("POST " + LOGIN_ENDPOINT) != std::string::npos);  // the log was written
  QVERIFY(console.find("POST " + LOGIN_ENDPOINT) != std::string::npos);
  for (const std::string& secret : {_PASSWORD, _ANSWER, _TOKEN, std::string("wrong")}) {
    QVERIFY2(logged.find(secret) == std::string::npos, secret.c_str());
    QVERIFY2(console.find(secret) == std::string::npos, secret.c_str());
  }
}

// Each row holds a name, the answer to queue, how often to queue it and the expected message. The
// shared failures come first, then those particular to a login.
void TestAuthService::bad_answers_fail_with_their_message_data() {
  QTest::addColumn<BadAnswer>("bad");
  const std::string no_token = "Login response did not contain a recognizable token field.";
  auto rows = FakePortal::failing_answers();
  // The portal's own reason, when its answer gives one, is what the user reads.
  rows.push_back({"rejected with 400", FakePortal::rejected_login(), 1,
                  "Mã captcha hoặc thông tin đăng nhập không đúng."});
  // The JSON escape becomes a real line break when parsed, and the expected text shows it as a
  // backslash and an n, so the message stays on one line.
  rows.push_back({"refused with a reason", FakeResponse::json(R"({"message":"Tài khoản\nđã bị khóa"})"), 1,
                  "Tài khoản\\nđã bị khóa"});
  // A reason of blanks or of another kind than text counts as none, and the message falls back to
  // the missing token.
  rows.push_back({"blank reason", FakeResponse::json(R"({"message":"  "})"), 1, no_token});
  rows.push_back({"reason a number", FakeResponse::json(R"({"message":7})"), 1, no_token});
  rows.push_back({"token a number", FakeResponse::json(R"({"token":123456})"), 1, no_token});
  rows.push_back({"token empty", FakeResponse::json(R"({"token":""})"), 1, no_token});
  rows.push_back(
      {"JSON array", FakeResponse::json(R"([{"token":"t"}])"), 1, "Login response is not a JSON object."});
  rows.push_back({"JSON text", FakeResponse::json(R"("t")"), 1, "Login response is not a JSON object."});
  for (const auto& row : rows) QTest::newRow(row.name.c_str()) << row;
}

void TestAuthService::bad_answers_fail_with_their_message() {
  QFETCH(BadAnswer, bad);
  FakePortal portal;
  // One queued answer per expected request: the count at the end fails if the service gives up
  // early as well as if it asks once too often.
  for (int i = 0; i < bad.repeat; ++i) portal.fail_login_with(bad.response);
  auto client = portal.make_client(0.3);
  AuthService service(*client);
  const auto failure =
      failure_of<AuthSession>([&] { return service.authenticate(_USER, _PASSWORD, "captcha-1", _ANSWER); });
  QVERIFY(failure);
  QVERIFY2(bad.matches(*failure), failure->c_str());
  QCOMPARE(static_cast<int>(portal.login_requests().size()), bad.repeat);
}

QTEST_MAIN(TestAuthService)
#include "tst_auth_service.moc"
