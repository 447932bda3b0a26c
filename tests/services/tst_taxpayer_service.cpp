/*
 * Runs batches and single tax code lookups through a real client and service against a fake HTTP
 * server on the local machine. A test registers records or scripts faulty answers on the fake,
 * starts the lookups on an event loop, then compares three views of the run: the outcomes, the
 * progress calls and the requests that reached the fake. The failure tests add a fourth view, the
 * tail of the log. The fake must be set up before the lookups begin, because its answers decide
 * each outcome. Retry pauses are cut to hundredths of a second so that exhausting them stays
 * quick.
 */
#include <QTest>
#include <algorithm>
#include <chrono>

#include "app/services/taxpayer_service.h"
#include "app/utils/errors.h"
#include "support/fake_taxpayer_service.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::FakeHttpServer;
using pharnel::testing::FakeResponse;
using pharnel::testing::FakeTaxpayerService;
using pharnel::testing::LogTail;
using pharnel::testing::run_on_loop;
using Outcomes = std::map<std::string, TaxPayerOutcome>;
using Progress = std::vector<std::pair<int, int>>;

namespace {

const std::string _ACTIVE = "NNT đang hoạt động";
const std::string _CEASED = "NNT ngừng hoạt động và đã hoàn thành thủ tục chấm dứt hiệu lực MST";

// The limiter holds both the spacing of starts and the retry pauses, and it lives as long as the
// service's client. Two batches on one returned service therefore share its pacing, while two
// calls of this function give limiters that know nothing of each other.
TaxPayerService make_service(const std::string& base_url, double min_delay = 0.001, double timeout = 5.0) {
  auto limiter = std::make_shared<RateLimiter>(min_delay, XINVOICE_MAX_RETRY_COUNT,
                                               std::vector<double>{0.01, 0.01, 0.02});
  return TaxPayerService(std::make_unique<XinvoiceClient>(base_url, limiter, timeout, "", ""));
}

// Everything a test may ask about one finished batch. Outcomes are keyed by tax code, so a
// repeated code can appear once at most; progress keeps the calls in the order they came.
struct Run {
  Outcomes outcomes;
  Progress progress;
  bool credentials_refused = false;
};

// The batch runs inside run_on_loop, which gives back its result, so the coroutine may refer to
// this function's parameters and locals. A task that throws leaves through run_on_loop and no Run
// is made.
Run check_many(TaxPayerService& service, std::vector<std::string> codes,
               int concurrency = XINVOICE_CHECK_CONCURRENCY) {
  Progress progress;
  auto check = run_on_loop<TaxPayerCheck>([&]() -> QCoro::Task<TaxPayerCheck> {
    // Named locals: g++ 12 destroys a std::function built inside a co_await operand twice.
    const TaxPayerService::ProgressCallback on_progress = [&](int done, int total) {
      // Each call is recorded as it comes, without sorting or merging, so a skipped, doubled or
      // late count shows up when a test compares the whole list.
      progress.emplace_back(done, total);
    };
    auto checking = service.check_many(codes, on_progress, concurrency);
    co_return co_await checking;
  });
  // The progress list may be moved out here because the batch is over and its callback, which
  // writes to that list by reference, is not called again.
  return {std::move(check.outcomes), std::move(progress), check.credentials_refused};
}

// "record active", "record risky", "not found" or "failed".
std::string kind_of(const TaxPayerOutcome& outcome) {
  // The two markers must be ruled out first: std::get throws std::bad_variant_access when the
  // outcome holds something other than a record.
  if (is_check_failed(outcome)) return "failed";
  if (is_not_found(outcome)) return "not found";
  return std::get<TaxPayerStatus>(outcome).is_risky() ? "record risky" : "record active";
}

// The progress an undisturbed batch must report: a total of 2 gives (1, 2) then (2, 2), and a
// total of 0 gives an empty list.
Progress counting_up_to(int total) {
  Progress expected;
  for (int done = 1; done <= total; ++done) expected.emplace_back(done, total);
  return expected;
}

}  // namespace

class TestTaxpayerService : public QObject {
  Q_OBJECT
 private slots:
  void check_one_gives_record_or_nothing();
  void check_one_propagates_failures_data();
  void check_one_propagates_failures();
  void every_failure_becomes_check_failed_never_not_found_data();
  void every_failure_becomes_check_failed_never_not_found();
  void unreachable_service_fails_every_code();
  void refused_credentials_end_the_batch_data();
  void refused_credentials_end_the_batch();
  void nothing_to_check_data();
  void nothing_to_check();
  void repeats_and_empty_codes_are_dropped();
  void lookups_in_flight_never_exceed_the_limit_data();
  void lookups_in_flight_never_exceed_the_limit();
  void a_lookup_keeps_its_permit_through_retries();
  void starts_are_spaced_across_lookups_and_runs();
  void failing_progress_callback_fails_the_run_after_all_lookups();
  void check_failed_is_one_marker();
};

void TestTaxpayerService::check_one_gives_record_or_nothing() {
  FakeTaxpayerService fake;
  fake.add_taxpayer("0101234567", _CEASED);
  auto service = make_service(fake.base_url());
  const auto found =
      run_on_loop<std::optional<TaxPayerStatus>>([&]() -> QCoro::Task<std::optional<TaxPayerStatus>> {
        co_return co_await service.check_one("0101234567");
      });
  QVERIFY(found);
  QCOMPARE(found->status, std::optional(_CEASED));
  QCOMPARE(found->taxID, std::optional<std::string>("0101234567"));
  // The text must match exactly, so a lost registeredAt fails here, and so does a status or taxID
  // repeated in extra although it has a field of its own.
  QCOMPARE(found->extra.dump(), std::string(R"({"registeredAt":"2015-03-02"})"));
  QVERIFY(found->is_risky());
  // A code the fake was never given must come back as an empty optional. An exception would
  // surface as TaskFailed and end the test, so absence and failure stay distinct.
  const auto missing =
      run_on_loop<std::optional<TaxPayerStatus>>([&]() -> QCoro::Task<std::optional<TaxPayerStatus>> {
        co_return co_await service.check_one("0109999999");
      });
  QVERIFY(!missing);
}

void TestTaxpayerService::check_one_propagates_failures_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("body");
  // Just the beginning of the message is compared, so a row may stop before details that follow
  // it.
  QTest::addColumn<QString>("message_start");
  QTest::newRow("not JSON")
      << 200 << "<html>Bảo trì</html>"
      << "Máy chủ 127.0.0.1 trả về nội dung không phải dữ liệu như mong đợi (HTTP 200), có "
         "thể do máy chủ đang bảo trì. Vui lòng thử lại sau.";
  // This body is valid JSON with a member of the wrong type, so it passes the parser and fails
  // later than the HTML row does, with a different message.
  QTest::newRow("number in taxID") << 200 << R"({"taxID": 101234567})"
                                   << "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200)";
  QTest::newRow("403") << 403 << "{}"
                       << "client-id/api-key không hợp lệ khi gọi API check MST (127.0.0.1).";
}

void TestTaxpayerService::check_one_propagates_failures() {
  QFETCH(int, status);
  QFETCH(QString, body);
  QFETCH(QString, message_start);
  FakeTaxpayerService fake;
  fake.script("0101234567", FakeResponse::json(body.toStdString(), status));
  auto service = make_service(fake.base_url());
  try {
    run_on_loop<std::optional<TaxPayerStatus>>([&]() -> QCoro::Task<std::optional<TaxPayerStatus>> {
      co_return co_await service.check_one("0101234567");
    });
    // Reached when the lookup returns normally. The handler below takes TaskFailed alone, so it
    // cannot mistake this failure for the expected one.
    QFAIL("the lookup must fail");
  } catch (const testing::TaskFailed& failure) {
    // The messages are Vietnamese, so the bytes are decoded as UTF-8 before the comparison with
    // the row's QString.
    QVERIFY2(QString::fromUtf8(failure.what()).startsWith(message_start), failure.what());
  }
}

void TestTaxpayerService::every_failure_becomes_check_failed_never_not_found_data() {
  QTest::addColumn<QString>("fault");  // a status, "stall" or "cut"
  QTest::addColumn<QString>("body");
  // How many requests get the scripted fault, as against the next column, how many requests must
  // arrive. With 5 and 6, the sixth request is answered from the record registered on the fake and
  // the lookup succeeds.
  QTest::addColumn<int>("times");
  QTest::addColumn<int>("attempts");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("logged_error");  // held by the line after the failure line
  const QString active = QString::fromStdString(FakeTaxpayerService::record_json("0312345678", _ACTIVE));
  const QString ceased = QString::fromStdString(FakeTaxpayerService::record_json("0312345678", _CEASED));
  // The expected log text starts with the exception's type, so a row also fixes which class of
  // error was raised, not just its wording.
  const QString refused =
      "pharnel::XinvoiceCredentialsError: client-id/api-key không hợp lệ khi gọi API check MST (127.0.0.1).";
  QTest::newRow("active record") << "200" << active << 1 << 1 << "record active"
                                 << "";
  QTest::newRow("inactive record") << "200" << ceased << 1 << 1 << "record risky"
                                   << "";
  // A 404 is an answer, not a failure: one request, its own kind and no error in the log.
  QTest::newRow("unknown code (404)") << "404"
                                      << "{}" << 1 << 1 << "not found"
                                      << "";
  QTest::newRow("401") << "401"
                       << "{}" << 1 << 1 << "failed" << refused;
  QTest::newRow("403") << "403"
                       << "{}" << 1 << 1 << "failed" << refused;
  // The fault covers exactly the six permitted attempts, the first request and five more. A
  // seventh would receive the registered record, turning the kind to "record active" and the count
  // to 7.
  QTest::newRow("429 on all six attempts") << "429"
                                           << "{}" << 6 << 6 << "failed"
                                           << "pharnel::XinvoiceApiError: Lỗi API check MST (HTTP 429).";
  QTest::newRow("502 on all six attempts") << "502"
                                           << "{}" << 6 << 6 << "failed"
                                           << "pharnel::XinvoiceApiError: Lỗi API check MST (HTTP 502).";
  QTest::newRow("429 five times, then the record") << "429"
                                                   << "{}" << 5 << 6 << "record active"
                                                   << "";
  QTest::newRow("400") << "400"
                       << "{}" << 1 << 1 << "failed"
                       << "pharnel::XinvoiceApiError: Lỗi API check MST (HTTP 400).";
  QTest::newRow("time-out on all six attempts")
      << "stall" << active << 6 << 6 << "failed"
      << "pharnel::XinvoiceApiError: Hết thời gian chờ máy chủ 127.0.0.1 phản hồi.";
  // Unlike a time-out, a connection lost during the answer is not tried again, hence one attempt.
  QTest::newRow("connection cut mid-answer")
      << "cut" << active << 1 << 1 << "failed"
      << "pharnel::TransportError: Lỗi kết nối mạng với máy chủ 127.0.0.1";
  QTest::newRow("body not JSON") << "200"
                                 << "Service Unavailable" << 1 << 1 << "failed"
                                 << "pharnel::UnexpectedAnswerError: Máy chủ 127.0.0.1 trả về nội dung "
                                    "không phải dữ liệu như mong đợi (HTTP 200)";
  // An empty array parses as JSON but is not an object, so it takes the unreadable-data message
  // and not the one for a body that is no JSON.
  QTest::newRow("body not an object")
      << "200"
      << "[]" << 1 << 1 << "failed"
      << "pharnel::UnexpectedAnswerError: Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200)";
  QTest::newRow("number in taxID")
      << "200"
      << R"({"taxID": 312345678, "status": "NNT đang hoạt động"})" << 1 << 1 << "failed"
      << "pharnel::UnexpectedAnswerError: Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200)";
}

void TestTaxpayerService::every_failure_becomes_check_failed_never_not_found() {
  QFETCH(QString, fault);
  QFETCH(QString, body);
  QFETCH(int, times);
  QFETCH(int, attempts);
  QFETCH(QString, kind);
  QFETCH(QString, logged_error);
  const std::string code = "0312345678";
  FakeTaxpayerService fake;
  fake.add_taxpayer(code, _ACTIVE);
  fake.add_taxpayer("0100000001", _ACTIVE);
  // QString::toInt gives 0 for "stall" and "cut", so these rows fall back to status 200 and differ
  // from a good answer by the flags set next.
  FakeResponse response = FakeResponse::json(body.toStdString(), fault.toInt() ? fault.toInt() : 200);
  response.stall = fault == "stall";
  response.cut_mid_body = fault == "cut";
  fake.script(code, response, times);
  // Only the stalled rows need a short time-out; the others keep room for a loaded machine.
  auto service = make_service(fake.base_url(), 0.001, response.stall ? 0.3 : 5.0);
  LogTail tail;
  const Run run = check_many(service, {code, "0100000001"});

  QCOMPARE(run.outcomes.size(), 2u);
  QCOMPARE(QString::fromStdString(kind_of(run.outcomes.at(code))), kind);
  QCOMPARE(kind_of(run.outcomes.at("0100000001")),
           std::string("record active"));  // one failure touches no other
  QCOMPARE(run.progress, counting_up_to(2));
  // Counts requests, retries included, so it proves both that retryable faults were repeated and
  // that the others were not.
  QCOMPARE(fake.lookups_of(code), attempts);
  // Checked for every row, so an ordinary failure such as 400 or 502 must not raise the flag that
  // tells the user the credentials are wrong.
  QCOMPARE(run.credentials_refused, fault == "401" || fault == "403");

  const auto lines = tail.lines();
  const std::string failure_line =
      " [ERROR] app.services.taxpayer_service: Failed to check MST " + code + "; skipping.";
  // Matched by its ending, since whatever the logger puts before the level differs from run to
  // run.
  auto failed_at = std::find_if(lines.begin(), lines.end(),
                                [&](const auto& line) { return line.ends_with(failure_line); });
  if (kind != "failed") {
    QVERIFY(failed_at == lines.end());
    return;
  }
  // Both tests come before failed_at + 1 is read below, and their order matters: stepping past
  // end() is undefined, and the first test short-circuits the second.
  QVERIFY2(failed_at != lines.end() && failed_at + 1 != lines.end(), tail.text().c_str());
  QVERIFY2(QString::fromStdString(*(failed_at + 1)).contains(logged_error), (failed_at + 1)->c_str());
  // One line for each failed code, even when six attempts lie behind it.
  QCOMPARE(tail.lines_containing("Failed to check MST").size(), 1u);
  // Which member did not read is for support, in the log.
  if (logged_error.contains("không đọc được"))
    QCOMPARE(tail.lines_containing("TaxPayerStatus could not be read").size(), 1u);
}

void TestTaxpayerService::unreachable_service_fails_every_code() {
  auto service = make_service("http://127.0.0.1:" + std::to_string(FakeHttpServer::closed_port()));
  LogTail tail;
  const Run run = check_many(service, {"0100000001", "0100000002"});
  QCOMPARE(run.outcomes.size(), 2u);
  for (const auto& [code, outcome] : run.outcomes) QCOMPARE(kind_of(outcome), std::string("failed"));
  QCOMPARE(tail.lines_containing("Failed to check MST").size(), 2u);
  // Each of the two codes must use up its own retries, so a refused connection is retried like a
  // time-out and one code's failure does not shorten the other's.
  QCOMPARE(tail.lines_containing("(attempt 5/5)").size(), 2u);
}

void TestTaxpayerService::refused_credentials_end_the_batch_data() {
  QTest::addColumn<int>("refusal");
  QTest::newRow("401") << 401;
  QTest::newRow("403") << 403;
}

// Wrong credentials fail every code alike: the run says so, and the codes whose lookup had
// not begun when the refusal came are not sent to be refused again.
void TestTaxpayerService::refused_credentials_end_the_batch() {
  QFETCH(int, refusal);
  FakeTaxpayerService fake;
  fake.require_credentials("cid-right", "key-right", refusal);
  std::vector<std::string> codes;
  for (int i = 1; i <= 12; ++i) {
    // Padding to two digits keeps the codes equally long: 1 gives 0100000001 and 12 gives
    // 0100000012.
    codes.push_back("01000000" + QString::number(i).rightJustified(2, '0').toStdString());
    fake.add_taxpayer(codes.back(), _ACTIVE);
  }
  fake.set_delay(0.05);  // the first lookups are still out while the others wait for a permit
  // Built by hand because make_service takes no credentials, and these must differ from the pair
  // the fake demands.
  auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
  TaxPayerService service(std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "cid-wrong", "k"));
  LogTail tail;
  const Run run = check_many(service, codes, 3);
  QVERIFY(run.credentials_refused);
  QCOMPARE(run.outcomes.size(), codes.size());
  for (const auto& [code, outcome] : run.outcomes) QCOMPARE(kind_of(outcome), std::string("failed"));
  // Codes that were never sent still count as done, so a progress display reaches 12 of 12 and
  // does not hang part way.
  QCOMPARE(run.progress, counting_up_to(12));
  // Three permits allow three requests before the first refusal. Fewer are accepted, since that
  // refusal may arrive before the other permits are used.
  QVERIFY2(fake.requests().size() <= 3u, qPrintable(QString::number(fake.requests().size())));
  // A failure line belongs to a request that was really sent. The remaining codes share the single
  // summary line checked next: with 3 requests it must speak of 9 codes.
  QCOMPARE(tail.lines_containing("Failed to check MST").size(), fake.requests().size());
  QCOMPARE(tail.lines_containing("refused the credentials; " + std::to_string(12 - fake.requests().size()) +
                                 " code(s) not looked up")
               .size(),
           1u);
}

void TestTaxpayerService::nothing_to_check_data() {
  QTest::addColumn<QStringList>("codes");
  QTest::newRow("no codes") << QStringList{};
  QTest::newRow("empty codes only") << QStringList{"", ""};
}

void TestTaxpayerService::nothing_to_check() {
  QFETCH(QStringList, codes);
  FakeTaxpayerService fake;
  auto service = make_service(fake.base_url());
  std::vector<std::string> tax_codes;
  for (const auto& code : codes) tax_codes.push_back(code.toStdString());
  const Run run = check_many(service, tax_codes);
  QVERIFY(run.outcomes.empty());
  // The callback is not called even once, so a caller must not wait for a final progress call when
  // there was nothing to look up.
  QVERIFY(run.progress.empty());
  QCOMPARE(fake.requests().size(), 0u);
}

void TestTaxpayerService::repeats_and_empty_codes_are_dropped() {
  FakeTaxpayerService fake;
  fake.add_taxpayer("A", _ACTIVE);
  fake.add_taxpayer("B", _CEASED);
  auto service = make_service(fake.base_url());
  const Run run =
      check_many(service, {"A", "", "A", "B", "B"}, 1);  // one at a time: arrivals keep start order
  // Five entries shrink to two lookups, each code keeping the place of its first appearance. The
  // total given to the callback is 2, the count after dropping, not 5.
  QCOMPARE(fake.looked_up_codes(), (std::vector<std::string>{"A", "B"}));
  QCOMPARE(run.progress, (Progress{{1, 2}, {2, 2}}));
  QCOMPARE(run.outcomes.size(), 2u);
  QCOMPARE(kind_of(run.outcomes.at("A")), std::string("record active"));
  QCOMPARE(kind_of(run.outcomes.at("B")), std::string("record risky"));
}

void TestTaxpayerService::lookups_in_flight_never_exceed_the_limit_data() {
  QTest::addColumn<int>("concurrency");
  QTest::newRow("none, raised to one") << 0;
  QTest::newRow("negative, raised to one") << -2;
  QTest::newRow("one") << 1;
  QTest::newRow("two") << 2;
  QTest::newRow("three, the shipped limit") << XINVOICE_CHECK_CONCURRENCY;
}

void TestTaxpayerService::lookups_in_flight_never_exceed_the_limit() {
  QFETCH(int, concurrency);
  FakeTaxpayerService fake;
  std::vector<std::string> codes;
  for (int i = 0; i < 8; ++i) {
    codes.push_back("010000000" + std::to_string(i));
    fake.add_taxpayer(codes.back(), _ACTIVE);
  }
  // Starts are about a millisecond apart and answers take 150, so the permits fill up long before
  // the first one is returned. With quick answers the peak could stay below the limit.
  fake.set_delay(0.15);
  auto service = make_service(fake.base_url());
  const Run run = check_many(service, codes, concurrency);
  // Equality checks both sides: a higher peak breaks the limit, a lower one means permits go
  // unused. For -2 the expected peak is max(1, -2), which is 1.
  QCOMPARE(fake.max_in_flight(), std::max(1, concurrency));  // eight slow answers fill every permit
  auto looked_up = fake.looked_up_codes();  // requests on separate connections may arrive out of order
  std::sort(looked_up.begin(), looked_up.end());
  // The codes were generated in ascending order, so the sorted arrivals can be compared with them
  // directly.
  QCOMPARE(looked_up, codes);
  QCOMPARE(run.progress, counting_up_to(8));
  for (const auto& code : codes) QCOMPARE(kind_of(run.outcomes.at(code)), std::string("record active"));
}

void TestTaxpayerService::a_lookup_keeps_its_permit_through_retries() {
  FakeTaxpayerService fake;
  fake.add_taxpayer("A", _ACTIVE);
  fake.add_taxpayer("B", _ACTIVE);
  // Two 503 answers, then the registered record: A needs three requests while B waits for the
  // single permit.
  fake.script("A", FakeResponse::json("{}", 503), 2);
  auto service = make_service(fake.base_url());
  const Run run = check_many(service, {"A", "B"}, 1);
  // B would slip in during A's backoff pauses if A gave its permit back.
  QCOMPARE(fake.looked_up_codes(), (std::vector<std::string>{"A", "A", "A", "B"}));
  QCOMPARE(kind_of(run.outcomes.at("A")), std::string("record active"));
}

void TestTaxpayerService::starts_are_spaced_across_lookups_and_runs() {
  const double spacing = 0.1;
  FakeTaxpayerService fake;
  for (const auto* code : {"A", "B", "C", "D"}) fake.add_taxpayer(code, _ACTIVE);
  auto service = make_service(fake.base_url(), spacing);
  // Taken before the first run, so it is no later than the first start and the lower bounds below
  // hold for each arrival.
  const auto begin = std::chrono::steady_clock::now();
  check_many(service, {"A", "B", "C"});
  check_many(service, {"D"});  // starts at once unless the pacing clock outlives the first run
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (const auto& request : fake.requests()) arrivals.push_back(request.arrived);
  QCOMPARE(arrivals.size(), 4u);
  // A request arrives after it started, and by the k-th arrival k + 1 spaced starts have
  // happened; transit times may differ, so arrivals are compared with the run's beginning.
  std::sort(arrivals.begin(), arrivals.end());
  // The k-th arrival may not come before k spacings less 2 ms of tolerance: D, with k = 3, is due
  // at 0.298 seconds or later. Had the second run begun with a new clock, D could arrive soon
  // after C, at about 0.2.
  for (std::size_t k = 0; k < arrivals.size(); ++k) {
    const double since_begin = std::chrono::duration<double>(arrivals[k] - begin).count();
    QVERIFY2(since_begin >= k * spacing - 0.002, qPrintable(QString::number(since_begin)));
  }
}

void TestTaxpayerService::failing_progress_callback_fails_the_run_after_all_lookups() {
  FakeTaxpayerService fake;
  for (const auto* code : {"A", "B", "C"}) fake.add_taxpayer(code, _ACTIVE);
  auto service = make_service(fake.base_url());
  const std::vector<std::string> codes{"A", "B", "C"};
  // Throws on the first call and accepts later ones, so the remaining lookups meet a working
  // callback and the error must be kept until they end.
  const TaxPayerService::ProgressCallback on_progress = [](int done, int) {
    if (done == 1) throw ValueError("progress display is gone");
  };
  // Calls the service directly, because the check_many helper above supplies a callback of its
  // own.
  try {
    run_on_loop<TaxPayerCheck>(
        [&]() -> QCoro::Task<TaxPayerCheck> { co_return co_await service.check_many(codes, on_progress); });
    QFAIL("a failing callback must fail the run");
  } catch (const testing::TaskFailed& failure) {
    QCOMPARE(std::string(failure.what()), std::string("progress display is gone"));
  }
  auto looked_up = fake.looked_up_codes();  // three connections: arrivals may come in any order
  std::sort(looked_up.begin(), looked_up.end());
  QCOMPARE(looked_up, (std::vector<std::string>{"A", "B", "C"}));
}

void TestTaxpayerService::check_failed_is_one_marker() {
  const TaxPayerOutcome failed = CHECK_FAILED;
  const TaxPayerOutcome not_found = TaxPayerNotFound{};
  // A record with no field filled in is still a record; the kind depends on which alternative the
  // variant holds, not on its contents.
  const TaxPayerOutcome record = TaxPayerStatus{};
  QVERIFY(is_check_failed(failed) && !is_not_found(failed));
  QVERIFY(is_not_found(not_found) && !is_check_failed(not_found));
  QVERIFY(!is_check_failed(record) && !is_not_found(record));
  // The outcome carries a pointer to one shared object, so the marker is recognised by address.
  // The static_assert below keeps a second object from being made by default or by copy.
  QCOMPARE(std::get<const _CheckFailed*>(failed), &_CheckFailed::instance);
  static_assert(!std::is_default_constructible_v<_CheckFailed> && !std::is_copy_constructible_v<_CheckFailed>,
                "CHECK_FAILED must stay the only instance");
}

QTEST_GUILESS_MAIN(TestTaxpayerService)
#include "tst_taxpayer_service.moc"
