#include <QTest>
#include <atomic>

#include "app/workspace/job.h"
#include "app/workspace/search_controller.h"
#include "support/fake_portal.h"

using namespace pharnel;

namespace {

// A task that waits until `release` is set, then succeeds with `value` whatever its token
// says: the last answer of a search that was already on its way.
QCoro::Task<int> answer_when_released(std::shared_ptr<std::atomic<bool>> release, int value) {
  while (!release->load()) {
    auto pause = sleep_for(0.005);
    co_await pause;
  }
  co_return value;
}

}  // namespace

class TestJob : public QObject {
  Q_OBJECT
 private slots:
  void success_after_cancel_is_cancelled_data();
  void success_after_cancel_is_cancelled();
  void every_job_of_the_set_holds_it_busy();
  void late_outcome_of_an_old_generation_is_dropped();
};

void TestJob::success_after_cancel_is_cancelled_data() {
  QTest::addColumn<bool>("with_cancelled_handler");
  QTest::addColumn<QString>("outcome");
  // A job that says what a stop means ends there even when its last answer still came.
  QTest::newRow("cancellable") << true << "cancelled";
  // A job without one (a batch that keeps its finished files) reports what it did.
  QTest::newRow("keeps its partial outcome") << false << "ok 7";
}

void TestJob::success_after_cancel_is_cancelled() {
  QFETCH(bool, with_cancelled_handler);
  QFETCH(QString, outcome);
  JobSet set;
  Job job(set, "search_job");
  auto release = std::make_shared<std::atomic<bool>>(false);
  QStringList seen;
  std::function<void()> on_cancelled;
  if (with_cancelled_handler) on_cancelled = [&] { seen << "cancelled"; };
  job.run<int>([release](const JobContext&) { return answer_when_released(release, 7); },
               [&](int value) { seen << QString("ok %1").arg(value); }, [&](const QString& m) { seen << m; },
               on_cancelled);
  QVERIFY(job.running());
  job.cancel();
  release->store(true);
  QTRY_VERIFY(!job.running());
  QCOMPARE(seen, QStringList{outcome});
}

// The table of jobs: whichever runs, the set is busy (the company switch, the clear and the
// window's closing ask it), and a job made later needs no other edit to count.
void TestJob::every_job_of_the_set_holds_it_busy() {
  testing::FakePortal portal;
  SessionManager manager(portal.make_client(0.5));
  SearchController controller(
      std::make_shared<CompanySession>(manager, std::make_shared<TaxPayerService>(), nullptr, nullptr));
  Job later(controller.jobs(), "later_job");
  std::vector<Job*> table{
      &controller.search_job(), &controller.compare_job(), &controller.list_job(), &controller.detail_job(),
      &controller.check_job(),  &controller.clear_job(),   &controller.pdf_job(),  &later};
  QCOMPARE(controller.jobs().jobs().size(), table.size());
  for (Job* job : table) {
    QVERIFY2(!controller.busy(), qPrintable(job->objectName()));
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::vector<bool> busy_seen;
    auto connection = connect(&controller.jobs(), &JobSet::busy_changed, this,
                              [&](bool busy) { busy_seen.push_back(busy); });
    job->run<int>([release](const JobContext&) { return answer_when_released(release, 1); }, {}, {});
    QVERIFY2(controller.busy(), qPrintable(job->objectName()));
    QCOMPARE(controller.jobs().running(), std::vector<Job*>{job});
    release->store(true);
    QTRY_VERIFY2(!controller.busy(), qPrintable(job->objectName()));
    QCOMPARE(busy_seen, (std::vector<bool>{true, false}));
    disconnect(connection);
  }
}

// A comparison of an earlier search, ending after a newer search (or another company), never
// reaches the rows: its generation is no longer the current one.
void TestJob::late_outcome_of_an_old_generation_is_dropped() {
  testing::FakePortal portal;
  SessionManager manager(portal.make_client(0.5));
  auto company =
      std::make_shared<CompanySession>(manager, std::make_shared<TaxPayerService>(), nullptr, nullptr);
  SearchController controller(company);
  company->signed_in("0101234567");
  for (const bool other_company : {false, true}) {
    controller.result().replace({});
    const int generation = controller.result().generation();
    auto release = std::make_shared<std::atomic<bool>>(false);
    int reached = 0;
    controller.compare_job().run<int>(
        [release](const JobContext&) { return answer_when_released(release, 1); },
        [&, generation](int) {
          if (controller.result().current(generation)) ++reached;
        },
        {});
    if (other_company) {
      company->signed_in("0309876543");
      QVERIFY(!controller.result().choice());
    } else {
      controller.result().replace({});
    }
    release->store(true);
    QTRY_VERIFY(!controller.busy());
    QCOMPARE(reached, 0);
  }
}

QTEST_MAIN(TestJob)
#include "tst_job.moc"
