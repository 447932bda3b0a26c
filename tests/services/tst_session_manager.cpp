/*
 * Checks the sign-in state a SessionManager keeps and the pacing its HTTP client applies. The
 * login tests set the captcha answer, account and token on a fake portal, sign in through
 * run_on_loop, then read back headers or the company code. One test lets two managers send
 * requests at once through a shared rate limiter and judges spacing and tokens from what the
 * portal recorded. The last test sends nothing and only compares limiter addresses. Managers are
 * local to each test, so no session passes from one test to the next.
 */
#include <QTest>

#include "app/services/session_manager.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// Set on the portal and passed to each login here, so a login fails on its account or password and
// not on the captcha.
const std::string _ANSWER = "k3y5";

// An account that logs in with password "first" and receives "token-one".
void open_account(FakePortal& portal) {
  portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
  portal.set_account("0101234567", "first");
  portal.set_token("token-one");
}

// Reads the headers inside a coroutine on the event loop, the same way the logins run. Each call
// asks the manager again, so two calls give two separately built header lists.
Headers headers_of(SessionManager& manager) {
  return run_on_loop<Headers>([&]() -> QCoro::Task<Headers> { co_return manager.get_auth_headers(); });
}

// Names must match exactly, including case, and the first match wins. A missing header gives
// nullopt, which stays distinct from a header present with an empty value.
std::optional<std::string> value_of(const Headers& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

class TestSessionManager : public QObject {
  Q_OBJECT
 private slots:
  void headers_before_login_are_the_base_headers();
  void login_keeps_the_session_for_later_headers();
  void failed_login_leaves_the_earlier_session();
  void company_is_the_tax_code_signed_in_with();
  void companies_share_the_portal_pacing_and_keep_their_tokens();
  void default_managers_pace_through_the_program_clock();
};

void TestSessionManager::headers_before_login_are_the_base_headers() {
  FakePortal portal;
  SessionManager manager(portal.make_client());
  // The whole list is compared, so one extra header, or the same headers in another order, fails
  // the test.
  QCOMPARE(headers_of(manager), base_headers());
}

void TestSessionManager::login_keeps_the_session_for_later_headers() {
  FakePortal portal;
  open_account(portal);
  SessionManager manager(portal.make_client());
  const AuthSession session = run_on_loop<AuthSession>(
      [&] { return login_through_captcha(manager, "0101234567", "first", _ANSWER); });
  QCOMPARE(session.token, std::string("token-one"));
  const Headers first = headers_of(manager);
  const Headers second = headers_of(manager);
  QCOMPARE(value_of(first, "Authorization"), std::optional<std::string>("Bearer token-one"));
  // Two missing ids would both be nullopt and compare equal, so this also fails if request-id is
  // absent from both lists.
  QVERIFY(value_of(first, "request-id") != value_of(second, "request-id"));
  QCOMPARE(first.size(), 6u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    QCOMPARE(first[i].first, second[i].first);
    // Only request-id may change between two reads; the other five headers must keep their place
    // and value.
    if (first[i].first != "request-id") QCOMPARE(first[i].second, second[i].second);
  }
}

void TestSessionManager::failed_login_leaves_the_earlier_session() {
  FakePortal portal;
  open_account(portal);
  SessionManager manager(portal.make_client());
  run_on_loop<AuthSession>([&] { return login_through_captcha(manager, "0101234567", "first", _ANSWER); });
  // The account exists and the captcha is right, so only the password is refused. The failure
  // comes out of run_on_loop as TaskFailed.
  QVERIFY_THROWS_EXCEPTION(TaskFailed, run_on_loop<AuthSession>([&] {
                             return login_through_captcha(manager, "0101234567", "wrong", _ANSWER);
                           }));
  // A second login goes out with the plain headers, never the earlier token.
  QCOMPARE(portal.login_requests().at(1).header("Authorization"), std::nullopt);
  // Still token-one: the session is replaced only by a login that succeeds, so a mistyped password
  // does not sign the user out.
  QCOMPARE(value_of(headers_of(manager), "Authorization"), std::optional<std::string>("Bearer token-one"));
}

void TestSessionManager::company_is_the_tax_code_signed_in_with() {
  FakePortal portal;
  open_account(portal);
  SessionManager manager(portal.make_client());
  const auto company = [&] {
    return run_on_loop<std::optional<std::string>>(
        [&]() -> QCoro::Task<std::optional<std::string>> { co_return manager.company_tax_code(); });
  };
  QCOMPARE(company(), std::nullopt);
  run_on_loop<AuthSession>([&] { return login_through_captcha(manager, "0101234567", "first", _ANSWER); });
  QCOMPARE(company(), std::optional<std::string>("0101234567"));
  // A failed login as another company leaves the signed-in one.
  const auto other_company = [&] { return login_through_captcha(manager, "0319876543", "first", _ANSWER); };
  // The password is the one that works for 0101234567, but the portal has no account for
  // 0319876543 yet.
  QVERIFY_THROWS_EXCEPTION(TaskFailed, run_on_loop<AuthSession>(other_company));
  QCOMPARE(company(), std::optional<std::string>("0101234567"));
  // Once the account exists, the very same login succeeds and the reported company moves to the
  // new tax code.
  portal.set_account("0319876543", "first");
  run_on_loop<AuthSession>(other_company);
  QCOMPARE(company(), std::optional<std::string>("0319876543"));
}

namespace {

// `count` captcha requests in a row, each carrying the company's own headers.
QCoro::Task<void> ask_captchas(SessionManager& manager, int count) {
  // Each request is awaited before the next begins, so one company has at most one of these
  // requests in flight. Headers are fetched anew per request.
  for (int i = 0; i < count; ++i) {
    co_await manager.http_client().get(CAPTCHA_ENDPOINT, manager.get_auth_headers());
  }
}

QCoro::Task<void> ask_side_by_side(SessionManager& first, SessionManager& second, int count) {
  std::vector<QCoro::Task<void>> tasks;
  // QCoro tasks start when they are created, so both companies are already under way before
  // when_all waits for them. The managers are held by reference and must outlive both tasks.
  tasks.push_back(ask_captchas(first, count));
  tasks.push_back(ask_captchas(second, count));
  co_await when_all(std::move(tasks));
}

}  // namespace

void TestSessionManager::companies_share_the_portal_pacing_and_keep_their_tokens() {
  FakePortal portal;
  portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
  portal.set_account("0101234567", "first");
  portal.add_account("0319876543", "second");
  portal.set_token("token");
  // Tokens get a number per login, so the order of the two logins below decides which company
  // holds token-1 and which token-2.
  portal.issue_new_token_per_login();
  const double interval = 0.1;
  // Both clients hold this one limiter. Ten requests then have nine gaps of about 0.1 s; with a
  // limiter each, the two companies' requests could arrive almost together and the gap check would
  // fail.
  const auto pace = std::make_shared<RateLimiter>(interval, 0, std::vector{0.01});
  SessionManager first(std::make_unique<HttpClient>(portal.base_url(), pace));
  SessionManager second(std::make_unique<HttpClient>(portal.base_url(), pace));
  run_on_loop<AuthSession>([&] { return login_through_captcha(first, "0101234567", "first", _ANSWER); });
  run_on_loop<AuthSession>([&] { return login_through_captcha(second, "0319876543", "second", _ANSWER); });
  QCOMPARE(value_of(headers_of(first), "Authorization"), std::optional<std::string>("Bearer token-1"));
  QCOMPARE(value_of(headers_of(second), "Authorization"), std::optional<std::string>("Bearer token-2"));

  // The logins were recorded too, so the count taken here marks where the side-by-side requests
  // begin.
  const std::size_t before = portal.server().requests().size();
  run_on_loop([&] { return ask_side_by_side(first, second, 5); });
  const std::vector<RecordedRequest> all = portal.server().requests();
  const std::vector<RecordedRequest> together(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  QCOMPARE(together.size(), 10u);
  int of_first = 0;
  int of_second = 0;
  for (std::size_t i = 0; i < together.size(); ++i) {
    const auto token = together[i].header("Authorization");
    of_first += token == std::optional<std::string>("Bearer token-1");
    of_second += token == std::optional<std::string>("Bearer token-2");
    if (i == 0) continue;
    // Starts are spaced by the one clock; arrival adds a little loopback noise either way.
    const double gap = std::chrono::duration<double>(together[i].arrived - together[i - 1].arrived).count();
    // With an interval of 0.1 s, a gap of 0.08 s passes and one of 0.07 s fails.
    QVERIFY2(gap >= interval * 0.8, qPrintable(QString("gap %1 s").arg(gap)));
  }
  // Both ran at once (their requests interleave) and each went with its own token.
  QCOMPARE(of_first, 5);
  QCOMPARE(of_second, 5);
  // Run one after the other, the first five requests would all carry token-1, so comparing the
  // first two is enough to tell.
  QVERIFY(together.front().header("Authorization") != together.at(1).header("Authorization"));
}

void TestSessionManager::default_managers_pace_through_the_program_clock() {
  SessionManager first;
  SessionManager second;
  // Addresses are compared because two separate limiters with equal settings would not pace each
  // other.
  QCOMPARE(&first.http_client().rate_limiter(), portal_rate_limiter().get());
  QCOMPARE(&second.http_client().rate_limiter(), portal_rate_limiter().get());
  // A client made on its own keeps a clock of its own.
  HttpClient alone;
  QVERIFY(&alone.rate_limiter() != portal_rate_limiter().get());
}

QTEST_MAIN(TestSessionManager)
#include "tst_session_manager.moc"
