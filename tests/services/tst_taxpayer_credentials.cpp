// Runs with PHARNEL_XINVOICE_CLIENT_ID and PHARNEL_XINVOICE_API_KEY set (test_options.cmake).
#include <QTest>
#include <cstdlib>

#include "app/services/taxpayer_service.h"
#include "support/fake_taxpayer_service.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::FakeResponse;
using pharnel::testing::FakeTaxpayerService;
using pharnel::testing::LogTail;
using pharnel::testing::run_on_loop;
using pharnel::testing::StderrCapture;

// Qt Test runs initTestCase first and skips the other tests if it fails, so they can rely on both
// credentials being set.
class TestTaxpayerCredentials : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void batch_sends_credentials_but_never_logs_them();
  void environment_wins_over_saved_credentials();
};

void TestTaxpayerCredentials::initTestCase() {
  // This must come first: QVERIFY2 returns on failure, so the lines below never build a
  // std::string from a null pointer.
  QVERIFY2(std::getenv("PHARNEL_XINVOICE_CLIENT_ID") && std::getenv("PHARNEL_XINVOICE_API_KEY"),
           "run through ctest, which sets the credentials");
  QCOMPARE(XINVOICE_CLIENT_ID, std::string(std::getenv("PHARNEL_XINVOICE_CLIENT_ID")));
  QCOMPARE(XINVOICE_API_KEY, std::string(std::getenv("PHARNEL_XINVOICE_API_KEY")));
  // A variable can be set and still be empty. An empty credential would be found in any text, and
  // the log checks of the batch test would then fail for the wrong reason.
  QVERIFY(!XINVOICE_CLIENT_ID.empty() && !XINVOICE_API_KEY.empty());
}

void TestTaxpayerCredentials::batch_sends_credentials_but_never_logs_them() {
  FakeTaxpayerService fake;
  fake.require_credentials(XINVOICE_CLIENT_ID, XINVOICE_API_KEY);
  fake.add_taxpayer("0101234567", "NNT đang hoạt động");
  fake.script("0107654321", FakeResponse::json(R"({"error":"key revoked"})", 403));
  // Two 503 answers, then the fake's ordinary answer. This code was never added as a taxpayer, so
  // the third attempt ends as not found.
  fake.script("0300000003", FakeResponse::json("{}", 503), 2);
  // Only the service's address and pacing are injected: the credentials are the settings'.
  auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
  TaxPayerService service(std::make_unique<XinvoiceClient>(fake.base_url(), limiter));

  // Both captures must exist before the batch runs, so that they can catch what it writes.
  LogTail tail;
  StderrCapture console;
  // The refused code comes last: after a refusal, lookups not yet begun are not sent.
  const std::vector<std::string> codes{"0101234567", "0300000003", "0309999999", "0107654321"};
  const auto outcomes = run_on_loop<TaxPayerCheck>([&]() -> QCoro::Task<TaxPayerCheck> {
                          co_return co_await service.check_many(codes);
                        }).outcomes;
  const std::string console_text = console.text();
  const std::string log_text = tail.text();

  QCOMPARE(outcomes.size(), 4u);
  QVERIFY(!is_check_failed(outcomes.at("0101234567")) && !is_not_found(outcomes.at("0101234567")));
  // A refused lookup counts as a failed check, not as not found: a 403 says nothing about whether
  // the taxpayer exists.
  QVERIFY(is_check_failed(outcomes.at("0107654321")));
  QVERIFY(is_not_found(outcomes.at("0300000003")));
  QVERIFY(is_not_found(outcomes.at("0309999999")));
  const auto requests = fake.requests();
  // One request for 0101234567, three for 0300000003 (two 503s and the final answer), one for
  // 0309999999 and one for the refused 0107654321 make six. The 403 is therefore not retried.
  QCOMPARE(requests.size(), 6u);
  for (const auto& request : requests) {
    QCOMPARE(request.header("client-id"), std::optional(XINVOICE_CLIENT_ID));
    QCOMPARE(request.header("api-key"), std::optional(XINVOICE_API_KEY));
  }

  // The console and the file saw the requests, the retries and the failure, never a secret.
  for (const std::string* text : {&log_text, &console_text}) {
    // Header names stay readable and only the two values are masked. The match is exact, so a
    // change in header order or log wording fails here too.
    QVERIFY(text->find(R"(GET /gdt-api/tax-payer/0101234567 headers={"Accept":"application/json",)"
                       R"("client-id":"***REDACTED***","api-key":"***REDACTED***"})") != std::string::npos);
    QVERIFY(text->find("Retrying after HTTP 503 (attempt 2/5)") != std::string::npos);
    QVERIFY(text->find("Failed to check MST 0107654321; skipping.") != std::string::npos);
    QVERIFY(text->find(XINVOICE_CLIENT_ID) == std::string::npos);
    QVERIFY(text->find(XINVOICE_API_KEY) == std::string::npos);
  }
}

void TestTaxpayerCredentials::environment_wins_over_saved_credentials() {
  FakeTaxpayerService fake;
  fake.add_taxpayer("0101234567", "NNT đang hoạt động");
  auto limiter = std::make_shared<RateLimiter>(0.001, 0, std::vector<double>{0.01});
  TaxPayerService service(std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "", ""));
  // Offers a second pair before the lookup; the headers of the request that follows show which
  // pair the service used.
  service.use_saved_credentials("saved-id", "saved-key");
  // The returned status is not looked at, since only the headers sent matter here.
  run_on_loop<std::optional<TaxPayerStatus>>([&] { return service.check_one("0101234567"); });
  QCOMPARE(fake.requests().back().header("client-id"), std::optional(XINVOICE_CLIENT_ID));
  QCOMPARE(fake.requests().back().header("api-key"), std::optional(XINVOICE_API_KEY));
}

QTEST_GUILESS_MAIN(TestTaxpayerCredentials)
#include "tst_taxpayer_credentials.moc"
