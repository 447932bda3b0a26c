/*
 * Submits coroutines to the task runner from the GUI thread and checks what comes back: results
 * and failures through callbacks tied to a window object, or through run_on_loop, which returns
 * the coroutine's value or throws TaskFailed. Callbacks need the GUI thread's event loop to turn,
 * so their checks wait with QTRY macros, qWait or a signal spy. The callback tests share the
 * single AsyncRunner::instance(), so the test that shuts it down must stay the last slot of the
 * class.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "app/infrastructure/async_runner.h"
#include "app/utils/errors.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::run_on_loop;

namespace {

struct NoMessage {};  // an error type that carries no message at all

// Counts its copies, wherever they happen.
struct Counted {
  // Atomic because a copy may be made on the loop's thread while the GUI thread reads the count.
  static inline std::atomic<int> copies{0};
  std::vector<int> payload;
  Counted() = default;
  Counted(const Counted& other) : payload(other.payload) { ++copies; }
  // Declared because the copy operations above and below would otherwise suppress the implicit
  // moves, and every move would then fall back to a counted copy.
  Counted(Counted&&) noexcept = default;
  Counted& operator=(const Counted& other) {
    payload = other.payload;
    ++copies;
    return *this;
  }
  Counted& operator=(Counted&&) noexcept = default;
};

class Window : public QObject {
 public:
  // A weak reference: it does not keep the notifier alive and turns null when the notifier is
  // destroyed.
  QPointer<AsyncTaskSignals> pending;
  QStringList events;
};

}  // namespace

// Qt Test runs the slots in this order, not in the order of the definitions below, and a slot
// ending in _data fills the rows for its namesake.
class TestAsyncRunner : public QObject {
  Q_OBJECT
 private slots:
  void failure_carries_only_the_message_data();
  void failure_carries_only_the_message();
  void failure_carries_its_kind_and_status_data();
  void failure_carries_its_kind_and_status();
  void outcomes_arrive_on_gui_thread_in_completion_order();
  void result_reaches_the_callback_without_a_copy();
  void task_without_on_error_fails_quietly();
  void lock_serves_waiters_in_arrival_order_across_a_sleep();
  void semaphore_bounds_concurrent_holders();
  void blocking_function_result_and_error_come_back();
  void blocking_function_keeps_its_captures_whole();
  void when_all_waits_for_every_task_before_failing();
  void shutdown_drops_unfinished_tasks_and_waits_for_workers();
};

void TestAsyncRunner::failure_carries_only_the_message_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("expected");
  QTest::newRow("portal error") << 0 << QString::fromUtf8("Yêu cầu bị từ chối (403).");
  QTest::newRow("empty message") << 1 << QString();
  QTest::newRow("no message type") << 2 << QString();
}

void TestAsyncRunner::failure_carries_only_the_message() {
  QFETCH(int, kind);
  QFETCH(QString, expected);
  Window window;
  // Optional, so that a delivered empty message (kinds 1 and 2) differs from a callback that never
  // ran.
  std::optional<QString> received;
  AsyncRunner::instance().submit<int>(
      [kind]() -> QCoro::Task<int> {
        // Suspending first makes the error come out of a resumed coroutine, not out of the submit
        // call.
        co_await sleep_for(0.001);
        if (kind == 0) throw ForbiddenError("Yêu cầu bị từ chối (403).", 403);
        if (kind == 1) throw ValueError("");
        throw NoMessage{};
      },
      &window, [](const int&) { QFAIL("must not succeed"); },
      [&](const QString& message) { received = message; });
  QTRY_VERIFY(received.has_value());
  QCOMPARE(*received, expected);
  QVERIFY(!received->contains("Error"));
}

void TestAsyncRunner::outcomes_arrive_on_gui_thread_in_completion_order() {
  Window window;
  auto submit = [&](const QString& name, double seconds) {
    window.pending = AsyncRunner::instance().submit<QString>(
        [name, seconds]() -> QCoro::Task<QString> {
          co_await sleep_for(seconds);
          co_return name;
        },
        &window,
        [&window](const QString& result) {
          // A failed check returns from this lambda only, before the result is recorded, so the
          // wait on window.events fails too.
          QCOMPARE(QThread::currentThread(), qApp->thread());
          window.events << result;
        });
  };
  // Submitted first but sleeping 0.25 s against 0.02 s, so the order of completion and the order
  // of submission differ.
  submit("slow", 0.25);
  submit("fast", 0.02);  // replaces the window's only reference to the first notifier
  QTRY_COMPARE(window.events.size(), 2);
  QCOMPARE(window.events, (QStringList{"fast", "slow"}));
  QTest::qWait(100);
  QCOMPARE(window.events.size(), 2);  // each exactly once
}

void TestAsyncRunner::result_reaches_the_callback_without_a_copy() {
  Window window;
  Counted::copies = 0;
  std::vector<int> received;
  AsyncRunner::instance().submit<Counted>(
      []() -> QCoro::Task<Counted> {
        co_await sleep_for(0.001);
        Counted result;
        result.payload = {1, 2, 3};
        // Returning a local moves it into the task's result.
        co_return result;
      },
      &window, [&](Counted result) { received = std::move(result.payload); });
  QTRY_COMPARE(received, (std::vector<int>{1, 2, 3}));
  QCOMPARE(Counted::copies.load(), 0);
}

void TestAsyncRunner::failure_carries_its_kind_and_status_data() {
  QTest::addColumn<int>("error");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("status");  // -1: none
  QTest::addColumn<QString>("message");
  const QString expired = "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.";
  QTest::newRow("session no longer accepted") << 0 << int(FailureKind::SessionExpired) << 401 << expired;
  QTest::newRow("refused") << 1 << int(FailureKind::Refused) << 403 << "Yêu cầu bị từ chối (403).";
  QTest::newRow("rate limited") << 2 << int(FailureKind::RateLimited) << 429
                                << "TCT đang giới hạn số lượng yêu cầu.";
  QTest::newRow("server") << 3 << int(FailureKind::Server) << 502 << "Lỗi máy chủ TCT (HTTP 502).";
  QTest::newRow("network") << 4 << int(FailureKind::Network) << -1 << "Hết thời gian chờ.";
  // A text that names the session is not enough: only the kind counts.
  QTest::newRow("other error with the same text") << 5 << int(FailureKind::Other) << -1 << expired;
}

void TestAsyncRunner::failure_carries_its_kind_and_status() {
  QFETCH(int, error);
  QFETCH(int, kind);
  QFETCH(int, status);
  QFETCH(QString, message);
  Window window;
  std::optional<TaskFailure> received;
  std::optional<QString> text_only;
  // Submitted twice below, so both kinds of handler meet the same error; the number picks the
  // exception, with 5 falling to the default.
  auto task = [error, message = message.toStdString()]() -> QCoro::Task<int> {
    co_await sleep_for(0.001);
    switch (error) {
      case 0:
        throw UnauthorizedError(message, 401);
      case 1:
        throw ForbiddenError(message, 403);
      case 2:
        throw RateLimitedError(message, 429);
      case 3:
        throw ServerError(message, 502);
      case 4:
        throw NetworkError(message);
      default:
        throw ValueError(message);
    }
  };
  AsyncRunner::instance().submit<int>(task, &window, nullptr,
                                      [&](const TaskFailure& failure) { received = failure; });
  // A handler that takes only the text still gets it.
  AsyncRunner::instance().submit<int>(task, &window, nullptr, [&](const QString& text) { text_only = text; });
  QTRY_VERIFY(received && text_only);
  QCOMPARE(int(received->kind), kind);
  QCOMPARE(received->status_code.value_or(-1), status);
  QCOMPARE(received->message, message);
  QCOMPARE(received->session_expired(), kind == int(FailureKind::SessionExpired));
  QCOMPARE(*text_only, message);
}

void TestAsyncRunner::task_without_on_error_fails_quietly() {
  Window window;
  auto* notifier = AsyncRunner::instance().submit<int>(
      []() -> QCoro::Task<int> {
        co_await sleep_for(0.001);
        throw ServerError("Lỗi máy chủ TCT (HTTP 502).", 502);
      },
      &window, [&window](const int&) { window.events << "success"; });
  QSignalSpy failed(notifier, &AsyncTaskSignals::failed);
  QVERIFY(failed.wait(5000));
  QCOMPARE(failed.count(), 1);
  QVERIFY(window.events.isEmpty());
  // The loop serves the next task as usual.
  QCOMPARE(run_on_loop<int>([]() -> QCoro::Task<int> { co_return 7; }), 7);
}

void TestAsyncRunner::lock_serves_waiters_in_arrival_order_across_a_sleep() {
  const auto order = run_on_loop<QStringList>([]() -> QCoro::Task<QStringList> {
    AsyncLock lock;
    QStringList order;
    // The workers refer to lock and order in the outer coroutine's frame, which stays suspended in
    // when_all until they are done; name and hold_seconds are copied into each worker's own frame.
    auto worker = [&](QString name, double hold_seconds) -> QCoro::Task<void> {
      // The lock is held as long as this object lives, to the end of the body, so the release
      // comes after the "-" entry.
      auto hold = co_await lock.acquire();
      order << name + "+";
      co_await sleep_for(hold_seconds);
      order << name + "-";
    };
    std::vector<QCoro::Task<void>> tasks;
    // QCoro tasks start when called, so the workers ask for the lock in the order a to d; a lock
    // given up during the sleep would put b+ before a-.
    tasks.push_back(worker("a", 0.05));
    tasks.push_back(worker("b", 0.0));
    tasks.push_back(worker("c", 0.01));
    tasks.push_back(worker("d", 0.0));
    co_await when_all(std::move(tasks));
    co_return order;
  });
  QCOMPARE(order, (QStringList{"a+", "a-", "b+", "b-", "c+", "c-", "d+", "d-"}));
}

void TestAsyncRunner::semaphore_bounds_concurrent_holders() {
  const auto peak = run_on_loop<int>([]() -> QCoro::Task<int> {
    AsyncSemaphore semaphore(3);
    int inside = 0, peak = 0, finished = 0;
    auto worker = [&](int i) -> QCoro::Task<void> {
      auto permit = co_await semaphore.acquire();
      // Plain counters are enough only while the workers all run on one thread.
      peak = std::max(peak, ++inside);
      // Holds of 10, 20 and 30 ms make the permits come free at different moments.
      co_await sleep_for(0.01 * (i % 3 + 1));
      --inside;
      ++finished;
    };
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 10; ++i) tasks.push_back(worker(i));
    co_await when_all(std::move(tasks));
    // -1 reports a worker that did not finish or a permit not given back; 3 also shows that
    // holders really overlap, as one at a time would peak at 1.
    co_return finished == 10 && semaphore.available() == 3 ? peak : -1;
  });
  QCOMPARE(peak, 3);
}

void TestAsyncRunner::blocking_function_result_and_error_come_back() {
  const auto worker_thread = run_on_loop<QThread*>([]() -> QCoro::Task<QThread*> {
    QThread* loop_thread = QThread::currentThread();
    QThread* seen = co_await run_blocking([] { return QThread::currentThread(); });
    // Null stands for a function that ran on the loop's own thread.
    co_return seen == loop_thread ? nullptr : seen;
  });
  QVERIFY(worker_thread != nullptr);
  QVERIFY(worker_thread != qApp->thread());

  try {
    run_on_loop<int>([]() -> QCoro::Task<int> {
      co_return co_await run_blocking([]() -> int { throw ValueError("Không thể ghi tệp /tmp/x.xlsx"); });
    });
    QFAIL("the worker's error must reach the task");
  } catch (const testing::TaskFailed& failure) {
    QCOMPARE(QString::fromUtf8(failure.what()), QString::fromUtf8("Không thể ghi tệp /tmp/x.xlsx"));
  }
}

// The pattern the exports use: a lambda that captures the rows and the path, built in a
// named local and handed to a worker. Built inside the co_await operand, g++ 12 destroys
// it twice.
void TestAsyncRunner::blocking_function_keeps_its_captures_whole() {
  auto row = std::make_shared<std::string>("0312345678");
  const auto written = run_on_loop<std::string>([row]() -> QCoro::Task<std::string> {
    // Fifty more references to the same string, so a capture destroyed twice or leaked shows in
    // the count checked at the end.
    std::vector<std::shared_ptr<std::string>> rows(50, row);
    std::string path = "/tmp/Danh sách.xlsx";
    auto write = [rows = std::move(rows), path = std::move(path)] { return path + ":" + *rows.back(); };
    auto writing = run_blocking(std::move(write));
    co_return co_await writing;
  });
  QCOMPARE(written, std::string("/tmp/Danh sách.xlsx:0312345678"));
  // The worker may drop its closure after the result has arrived, so the count is polled; the 1
  // left is this test's own pointer.
  QTRY_COMPARE(row.use_count(), 1L);  // every copy released exactly once
}

void TestAsyncRunner::when_all_waits_for_every_task_before_failing() {
  // Shared ownership lets the late task write its flag even if the outer coroutine has already
  // returned.
  auto late_finished = std::make_shared<std::atomic<bool>>(false);
  const auto seen = run_on_loop<bool>([late_finished]() -> QCoro::Task<bool> {
    auto failing = []() -> QCoro::Task<void> {
      co_await sleep_for(0.01);
      throw ValueError("first");
    };
    auto late = [](std::shared_ptr<std::atomic<bool>> flag) -> QCoro::Task<void> {
      co_await sleep_for(0.1);
      *flag = true;
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(failing());
    tasks.push_back(late(late_finished));
    try {
      co_await when_all(std::move(tasks));
    } catch (const ValueError&) {
      // The failure comes at 10 ms and the flag at 100 ms, so an early rethrow would read false
      // here.
      co_return late_finished->load();
    }
    co_return false;
  });
  QVERIFY(seen);
}

// Runs last: the runner does not restart.
void TestAsyncRunner::shutdown_drops_unfinished_tasks_and_waits_for_workers() {
  Window window;
  std::atomic<bool> worker_started = false, worker_finished = false;
  auto* slow = AsyncRunner::instance().submit<int>(
      []() -> QCoro::Task<int> {
        co_await sleep_for(0.3);
        co_return 1;
      },
      &window, [&window](const int&) { window.events << "slow"; },
      [&window](const QString&) { window.events << "slow failed"; });
  AsyncRunner::instance().submit<int>(
      [&]() -> QCoro::Task<int> {
        // Named locals, as everywhere: see blocking_function_keeps_its_captures_whole.
        auto work = [&] {
          worker_started = true;
          QThread::msleep(300);
          worker_finished = true;
          return 2;
        };
        auto running = run_blocking(std::move(work));
        co_return co_await running;
      },
      &window, [&window](const int&) { window.events << "blocking"; });
  // Shutdown has to meet a worker that is already running, or there would be nothing to wait for.
  QTRY_VERIFY(worker_started.load());
  QSignalSpy slow_succeeded(slow, &AsyncTaskSignals::succeeded);
  AsyncRunner::instance().shutdown();
  // Read as soon as shutdown returns: true only if it sat out the rest of the worker's 300 ms.
  QVERIFY(worker_finished.load());
  // Longer than the slow task's 0.3 s, so a task that survived would report within this time.
  QTest::qWait(500);
  QCOMPARE(slow_succeeded.count(), 0);
  QVERIFY(window.events.isEmpty());
}

QTEST_MAIN(TestAsyncRunner)
#include "tst_async_runner.moc"
