/*
 * Drives the rate limiter on an event loop with steady-clock times and scripted answers in place
 * of a network. Attempts supplies the sender: run_with_retry calls it once per attempt, and it
 * picks the scripted outcome, notes the start time, then answers or throws. The tests afterwards
 * read the start times, the response or error, and the log lines. Gaps are checked against lower
 * bounds less a small slack, because a timer may fire late on a busy machine.
 */
#include <QTest>
#include <chrono>

#include "app/infrastructure/rate_limiter.h"
#include "app/utils/errors.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::failure_of;
using pharnel::testing::LogTail;
using pharnel::testing::run_on_loop;
using Clock = std::chrono::steady_clock;

namespace {

// One scripted outcome per attempt: a status, or a transport failure.
struct Outcome {
  // Not used when failure is set, since the sender then throws instead of answering.
  int status = 200;
  std::optional<TransportFailure> failure;
};

// Script and record of one run. The function from sender() holds a pointer to this object, so the
// object must stay in place until the run has ended.
struct Attempts {
  std::vector<Clock::time_point> starts;
  std::vector<Outcome> script;

  std::function<QCoro::Task<HttpResponse>()> sender() {
    return [this]() -> QCoro::Task<HttpResponse> {
      // The number of earlier starts is the index, held at the last entry, so the final outcome
      // repeats: {500, 502, 201} gives entries 0, 1, 2, while {503} gives entry 0 to all four
      // attempts. The script must not be empty; size() - 1 would wrap round and at() would throw.
      const Outcome outcome = script.at(std::min(starts.size(), script.size() - 1));
      starts.push_back(Clock::now());
      co_await sleep_for(0.001);
      if (outcome.failure) {
        // The start is already recorded, so the number counts from one: the first attempt fails
        // with "failure 1".
        throw TransportError(*outcome.failure, "failure " + std::to_string(starts.size()));
      }
      co_return HttpResponse{outcome.status, {}, ""};
    };
  }
  std::vector<double> gaps() const {
    std::vector<double> result;
    // Counting from 1 pairs each start with the one before it: four starts give three gaps, and
    // one start or none gives an empty list.
    for (std::size_t i = 1; i < starts.size(); ++i) {
      result.push_back(std::chrono::duration<double>(starts[i] - starts[i - 1]).count());
    }
    return result;
  }
};

const double _SLACK = 0.002;  // timer and clock granularity

}  // namespace

class TestRateLimiter : public QObject {
  Q_OBJECT
 private slots:
  void concurrent_waits_pass_in_arrival_order_spaced_apart();
  void retryable_statuses_are_retried_then_returned_data();
  void retryable_statuses_are_retried_then_returned();
  void transport_failures_exhaust_into_retry_exhausted_error();
  void unretried_answers_and_failures_return_at_once_data();
  void unretried_answers_and_failures_return_at_once();
  void last_backoff_entry_serves_every_later_retry();
  void cancelled_callers_send_nothing_more();
  void background_turns_give_way_to_user_requests_and_jobs();
};

void TestRateLimiter::concurrent_waits_pass_in_arrival_order_spaced_apart() {
  const double spacing = 0.03;
  const auto passes = run_on_loop<std::vector<std::pair<int, Clock::time_point>>>(
      [spacing]() -> QCoro::Task<std::vector<std::pair<int, Clock::time_point>>> {
        RateLimiter limiter(spacing, 3, {0.01});
        std::vector<std::pair<int, Clock::time_point>> passes;
        auto caller = [&](int id) -> QCoro::Task<void> {
          co_await limiter.wait();
          passes.emplace_back(id, Clock::now());
        };
        const auto start = Clock::now();
        std::vector<QCoro::Task<void>> tasks;
        // A QCoro task runs as soon as it is called, up to its first suspension, so the callers
        // reach wait() in id order.
        for (int id = 0; id < 10; ++id) tasks.push_back(caller(id));
        co_await when_all(std::move(tasks));
        // The start time goes in front under id -1, which shifts the callers by one: index 1 holds
        // the first pass and index i should hold id i - 1.
        passes.insert(passes.begin(), {-1, start});
        co_return passes;
      });
  QCOMPARE(passes.size(), 11u);
  // The limit of 20 ms lies below the 30 ms spacing, so a first caller that was made to wait would
  // fail here.
  QVERIFY(passes[1].second - passes[0].second < std::chrono::milliseconds(20));  // the first does not wait
  for (std::size_t i = 2; i < passes.size(); ++i) {
    QCOMPARE(passes[i].first, static_cast<int>(i) - 1);
    const double gap = std::chrono::duration<double>(passes[i].second - passes[i - 1].second).count();
    QVERIFY2(gap >= spacing - _SLACK, qPrintable(QString::number(gap)));
  }
}

void TestRateLimiter::retryable_statuses_are_retried_then_returned_data() {
  QTest::addColumn<QList<int>>("statuses");
  QTest::addColumn<int>("attempts");
  QTest::addColumn<int>("returned");
  // Three retries after the first attempt make four sends. The last status then comes back as an
  // ordinary response, not as an error.
  QTest::newRow("503 four times") << QList<int>{503} << 4 << 503;
  QTest::newRow("429 four times") << QList<int>{429} << 4 << 429;
  QTest::newRow("503 then 200") << QList<int>{503, 200} << 2 << 200;
  QTest::newRow("500, 502, then 201") << QList<int>{500, 502, 201} << 3 << 201;
}

void TestRateLimiter::retryable_statuses_are_retried_then_returned() {
  QFETCH(QList<int>, statuses);
  QFETCH(int, attempts);
  QFETCH(int, returned);
  const std::vector<double> backoff = {0.02, 0.04, 0.06};
  Attempts record;
  for (int status : statuses) record.script.push_back({status, {}});
  LogTail tail;
  const auto response = run_on_loop<HttpResponse>([&]() -> QCoro::Task<HttpResponse> {
    RateLimiter limiter(0.001, 3, backoff);
    co_return co_await limiter.run_with_retry(record.sender());
  });
  QCOMPARE(response.status, returned);
  QCOMPARE(static_cast<int>(record.starts.size()), attempts);
  const auto gaps = record.gaps();
  // The gap after attempt i + 1 has to cover backoff[i], here 20, 40 and 60 ms. Only as many
  // entries are compared as there were retries.
  for (std::size_t i = 0; i < gaps.size(); ++i) QVERIFY(gaps[i] >= backoff[i] - _SLACK);
  const auto logged = tail.lines_containing("app.infrastructure.rate_limiter: Retrying after HTTP ");
  // One record is written per retry, none for the first attempt, hence attempts - 1.
  QCOMPARE(static_cast<int>(logged.size()), attempts - 1);
  if (!logged.empty()) {
    // The first delay of 0.02 s is printed with one decimal, so it reads 0.0s.
    QVERIFY(logged[0].ends_with("Retrying after HTTP " + std::to_string(statuses[0]) +
                                " (attempt 1/3), sleeping 0.0s"));
  }
}

void TestRateLimiter::transport_failures_exhaust_into_retry_exhausted_error() {
  Attempts record;
  // Attempt 1 times out and attempts 2 to 4 repeat the connection failure, so both kinds must be
  // retryable for four starts to occur.
  record.script = {{0, TransportFailure::Timeout}, {0, TransportFailure::Connection}};
  LogTail tail;
  try {
    run_on_loop<HttpResponse>([&]() -> QCoro::Task<HttpResponse> {
      RateLimiter limiter(0.001, 3, {0.01});
      try {
        co_return co_await limiter.run_with_retry(record.sender());
      } catch (const RetryExhaustedError& error) {
        // Outside the loop only the failure's text is compared, so the prefix carries the proof
        // that the type was RetryExhaustedError.
        throw ValueError(std::string("exhausted: ") + error.what());
      }
    });
    QFAIL("four failed attempts must raise");
  } catch (const testing::TaskFailed& failure) {
    QCOMPARE(std::string(failure.what()), std::string("exhausted: failure 4"));
  }
  QCOMPARE(record.starts.size(), 4u);
  const auto logged = tail.lines_containing("Retrying after network error: failure ");
  QCOMPARE(logged.size(), 3u);
  QVERIFY(logged[2].ends_with("Retrying after network error: failure 3 (attempt 3/3), sleeping 0.0s"));
}

void TestRateLimiter::unretried_answers_and_failures_return_at_once_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("broken_connection");
  QTest::newRow("401") << 401 << false;
  QTest::newRow("403") << 403 << false;
  QTest::newRow("404") << 404 << false;
  QTest::newRow("302") << 302 << false;
  QTest::newRow("connection dropped mid-answer") << 0 << true;
}

void TestRateLimiter::unretried_answers_and_failures_return_at_once() {
  QFETCH(int, status);
  QFETCH(bool, broken_connection);
  Attempts record;
  record.script = {{status, broken_connection ? std::optional(TransportFailure::Other) : std::nullopt}};
  LogTail tail;
  std::string outcome;
  try {
    // Status and error text go into one string, so a single comparison covers both kinds of row. A
    // dropped connection must surface with its own message, "failure 1", after one send.
    outcome = std::to_string(run_on_loop<HttpResponse>([&]() -> QCoro::Task<HttpResponse> {
                               RateLimiter limiter(0.001, 3, {0.01});
                               co_return co_await limiter.run_with_retry(record.sender());
                             }).status);
  } catch (const testing::TaskFailed& failure) {
    outcome = failure.what();
  }
  QCOMPARE(outcome, broken_connection ? std::string("failure 1") : std::to_string(status));
  QCOMPARE(record.starts.size(), 1u);
  QVERIFY(tail.lines_containing("Retrying").empty());
}

void TestRateLimiter::last_backoff_entry_serves_every_later_retry() {
  Attempts record;
  record.script = {{503, {}}};
  run_on_loop<HttpResponse>([&]() -> QCoro::Task<HttpResponse> {
    // Four retries share two entries, so the waits are 10, 40, 40 and 40 ms, and five starts leave
    // four gaps.
    RateLimiter limiter(0.001, 4, {0.01, 0.04});
    co_return co_await limiter.run_with_retry(record.sender());
  });
  const auto gaps = record.gaps();
  QCOMPARE(gaps.size(), 4u);
  QVERIFY(gaps[0] >= 0.01 - _SLACK);
  for (std::size_t i = 1; i < gaps.size(); ++i) QVERIFY(gaps[i] >= 0.04 - _SLACK);
}

// Callers queued for the pacing, and a request between its retries, stop at the cancel:
// the one attempt already sent ends and nothing new is sent.
void TestRateLimiter::cancelled_callers_send_nothing_more() {
  struct Outcome {
    int attempts = 0;
    int cancelled = 0;
  };
  const auto outcome = run_on_loop<Outcome>([]() -> QCoro::Task<Outcome> {
    // The times are chosen to overlap: one attempt runs from about 0 to 50 ms, the cancel comes at
    // 30 ms, and the next paced send would be due at 200 ms. Nine callers are therefore still
    // queued at the cancel, and the tenth learns of it after its 503 arrives.
    RateLimiter limiter(0.2, 5, {0.1});
    const CancelToken cancel = CancelToken::make();
    Outcome outcome;
    std::function<QCoro::Task<HttpResponse>()> send = [&]() -> QCoro::Task<HttpResponse> {
      ++outcome.attempts;
      auto answering = sleep_for(0.05);
      co_await answering;
      co_return HttpResponse{503, {}, {}};  // retried until cancelled
    };
    auto caller = [&]() -> QCoro::Task<void> {
      try {
        auto sending = limiter.run_with_retry(send, cancel);
        co_await sending;
      } catch (const CancelledError&) {
        ++outcome.cancelled;
      }
    };
    auto canceller = [&]() -> QCoro::Task<void> {
      auto pause = sleep_for(0.03);  // the first attempt is on its way
      co_await pause;
      cancel.cancel();
    };
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 10; ++i) tasks.push_back(caller());
    tasks.push_back(canceller());
    co_await when_all(std::move(tasks));
    co_return outcome;
  });
  QCOMPARE(outcome.attempts, 1);
  // The caller whose attempt was sent counts too: it ends with CancelledError instead of getting
  // the 503 back.
  QCOMPARE(outcome.cancelled, 10);
}

void TestRateLimiter::background_turns_give_way_to_user_requests_and_jobs() {
  const double spacing = 0.1;
  RateLimiter limiter(spacing, 0, {0.01});
  std::vector<std::pair<std::string, Clock::time_point>> starts;
  const auto start = [&](const std::string& who) { starts.emplace_back(who, Clock::now()); };
  run_on_loop([&]() -> QCoro::Task<void> {
    // Uses up the pass that needs no waiting, so the two callers below both meet the 100 ms
    // pacing.
    co_await limiter.wait();
    start("user 1");
    // The background asks first and waits out the pacing; a user request comes meanwhile.
    auto background = [&]() -> QCoro::Task<void> {
      // The turn must come before wait(): it lets user requests go ahead without taking a pacing
      // slot itself. If it took one, user 2 would start near 200 ms and break the 150 ms limit
      // below.
      co_await limiter.background_turn();
      co_await limiter.wait();
      start("background");
    };
    auto user = [&]() -> QCoro::Task<void> {
      co_await sleep_for(spacing / 4);
      co_await limiter.wait();
      start("user 2");
    };
    std::vector<QCoro::Task<void>> both;
    both.push_back(background());
    both.push_back(user());
    co_await when_all(std::move(both));
  });
  QCOMPARE(starts.size(), 3u);
  QCOMPARE(starts[1].first, std::string("user 2"));
  QCOMPARE(starts[2].first, std::string("background"));
  // The user's request waited for the pacing only, not for the background's turn as well.
  QVERIFY(starts[1].second - starts[0].second < std::chrono::duration<double>(spacing * 1.5));
  QVERIFY(starts[2].second - starts[1].second >= std::chrono::duration<double>(spacing * 0.99));

  // While a user job is under way, background turns wait, however long the job pauses.
  bool passed = false;
  const auto waiting = [&]() -> QCoro::Task<void> {
    co_await limiter.background_turn();
    passed = true;
  };
  run_on_loop([&]() -> QCoro::Task<void> {
    // Held in an optional so that it can be released before the end of the scope. Awaiting the
    // tasks with the hold still in place would never finish, as the background turn waits for its
    // release.
    std::optional<AsyncHold> job(limiter.user_job());
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(waiting());
    // Three spacings are longer than the pacing alone could delay the turn, so only the job can be
    // holding it back.
    co_await sleep_for(spacing * 3);
    // QVERIFY leaves by a plain return, which a coroutine does not allow, so the failure is thrown
    // instead.
    if (passed) throw std::runtime_error("passed during a user job");
    job.reset();
    co_await when_all(std::move(tasks));
  });
  QVERIFY(passed);
  // A cancelled background turn ends with CancelledError.
  const CancelToken cancel = CancelToken::make();
  cancel.cancel();
  QVERIFY(failure_of<int>([&]() -> QCoro::Task<int> {
            co_await limiter.background_turn(cancel);
            co_return 0;
          }).has_value());
}

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_rate_limiter.moc"
