/*
 * Follows the counterparty check from invoice rows to the notes the table shows. MstCheckBatch::of
 * picks the other party's code for the rows, check_counterparties adds an outcome per code, and
 * apply_mst_check turns these into one note per row plus the counts. Some tests fill in the
 * outcomes by hand and exercise the last step alone; the others run real lookups on the event loop
 * against a fake HTTP service. The last test adds a store reached through two handles and repeats
 * for the backends it is given.
 */
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>

#include "app/services/counterparty_check.h"
#include "support/fake_taxpayer_service.h"
#include "support/store_backends.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::FakeResponse;
using pharnel::testing::FakeTaxpayerService;
using pharnel::testing::run_on_loop;

namespace {

// The verdict follows from the text: the tests expect this one to be not risky and the next one
// risky. Both are compared word for word with what the notes show.
const std::string _ACTIVE = "NNT đang hoạt động";
const std::string _CEASED = "NNT ngừng hoạt động và đã hoàn thành thủ tục chấm dứt hiệu lực MST";

// The seller is optional so that a row can lack a code altogether, which is a different input from
// an empty string. The buyer is the same on all these records, so reading them as sold invoices
// gives a single distinct code.
std::shared_ptr<Invoice> purchase_from(std::optional<std::string> seller) {
  auto record = std::make_shared<Invoice>();
  record->nbmst = std::move(seller);
  record->nmmst = "0109999999";  // the user's own code
  return record;
}

// Fields other than the text keep their defaults, so whatever risk the tests see comes from the
// text.
TaxPayerStatus status_of(const std::string& text) {
  TaxPayerStatus status;
  status.status = text;
  return status;
}

// What every row shows when an earlier check left it so.
std::vector<CheckNote> checked_before(std::size_t rows) {
  // All three fields are set, so a field that apply_mst_check forgot to overwrite or clear would
  // show up in the comparisons.
  return std::vector<CheckNote>(rows, CheckNote{"old", true, true});
}

}  // namespace

class TestCounterpartyCheck : public QObject {
  Q_OBJECT
 private slots:
  void batch_takes_each_rows_other_party();
  void outcomes_become_every_rows_note_and_are_counted();
  void a_code_without_outcome_counts_as_failed();
  void lookups_follow_the_batch_and_write_nothing();
  void a_refusal_of_the_credentials_reaches_the_counts();
  void checking_again_looks_up_only_what_is_missing();
  // Qt Test calls the slot with the _data suffix first and then runs the test of the same name
  // once for each row it added.
  void a_check_takes_the_outcomes_kept_today_data() { pharnel::testing::StoreBackends::add_rows(); }
  void a_check_takes_the_outcomes_kept_today();

 private:
  // A member rather than a local, because another() has to open the same store that fresh() set up
  // earlier in the test.
  pharnel::testing::StoreBackends backends_;
};

void TestCounterpartyCheck::batch_takes_each_rows_other_party() {
  // The empty string and the missing seller are both here because both must end up as "no code".
  const InvoiceList rows{purchase_from("A"), purchase_from(""), purchase_from("B"), purchase_from("A"),
                         purchase_from(std::nullopt)};
  const MstCheckBatch purchases = MstCheckBatch::of(rows, InvoiceType::PURCHASE);
  QCOMPARE(purchases.rows, rows);
  // Codes run parallel to the rows, with repeats kept and gaps as nullopt, so codes[i] always
  // belongs to rows[i]. Only the count drops them: A, none, B, A, none gives 2.
  QCOMPARE(purchases.codes,
           (std::vector<std::optional<std::string>>{"A", std::nullopt, "B", "A", std::nullopt}));
  QCOMPARE(purchases.distinct_codes(), 2);
  // The same rows read as sold invoices: the buyer, one code for all.
  const MstCheckBatch sold = MstCheckBatch::of(rows, InvoiceType::SOLD);
  QCOMPARE(sold.codes.front(), std::optional<std::string>("0109999999"));
  QCOMPARE(sold.distinct_codes(), 1);
  QCOMPARE(MstCheckBatch::of({}, InvoiceType::PURCHASE).distinct_codes(), 0);
}

// Ten rows, three codes, one of which fails on four rows; one not found; one ceased.
void TestCounterpartyCheck::outcomes_become_every_rows_note_and_are_counted() {
  InvoiceList rows;
  // F falls on rows 0, 1, 3 and 6, A on 2 and 7, N on 4, C on 5 and 8. The row without a code
  // added next makes ten.
  for (const char* code : {"F", "F", "A", "F", "N", "C", "F", "A", "C"}) rows.push_back(purchase_from(code));
  rows.push_back(purchase_from(std::nullopt));
  MstCheckBatch batch = MstCheckBatch::of(rows, InvoiceType::PURCHASE, checked_before(rows.size()));
  // Outcomes are keyed by code, not by row, so one entry serves all the rows that share the code.
  // A value is a failure, a status record or "not found".
  batch.outcomes = {
      {"F", CHECK_FAILED}, {"A", status_of(_ACTIVE)}, {"N", TaxPayerNotFound{}}, {"C", status_of(_CEASED)}};
  const MstCheckOutcome outcome = apply_mst_check(batch);
  const MstCheckCounts& counts = outcome.counts;
  // F, A, N and C make four. Neither repeated rows nor the row without a code add to it.
  QCOMPARE(counts.checked, 4);
  QCOMPARE(counts.failed, 1);  // codes, not rows
  QCOMPARE(counts.risky, 3);   // rows: one not found, two ceased

  QCOMPARE(outcome.notes.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CheckNote& row = outcome.notes[i];
    // A missing code becomes "" here, which matches none of the named cases and so lands in the
    // final else.
    const std::string code = batch.codes[i].value_or("");
    if (code == "F") {
      // A failed lookup leaves no verdict: the old status and the old risk must go, or the row
      // would go on showing a result that this check did not confirm.
      QVERIFY(row.failed && !row.status && !row.risky);
    } else if (code == "A") {
      QCOMPARE(row.status, std::optional(_ACTIVE));
      QCOMPARE(row.risky, std::optional(false));
      QVERIFY(!row.failed);
    } else if (code == "N") {
      // "Not found" has no text from the service, so the note gets a fixed one and counts as
      // risky.
      QCOMPARE(row.status, std::optional<std::string>("Không tìm thấy MST"));
      QCOMPARE(row.risky, std::optional(true));
    } else if (code == "C") {
      QCOMPARE(row.status, std::optional(_CEASED));
      QCOMPARE(row.risky, std::optional(true));
    } else {
      // No code: the earlier result is cleared, nothing counted.
      QCOMPARE(row, CheckNote{});
    }
  }

  // A record without a status text: shown as nothing, risky all the same.
  MstCheckBatch silent = MstCheckBatch::of({purchase_from("S")}, InvoiceType::PURCHASE);
  silent.outcomes = {{"S", TaxPayerStatus{}}};
  const MstCheckOutcome silent_outcome = apply_mst_check(silent);
  QCOMPARE(silent_outcome.counts.risky, 1);
  QVERIFY(!silent_outcome.notes.front().status);
}

// B is in the batch but has no entry in the outcomes. It must count as failed, not drop out: two
// codes checked, one failed, and the row of B marked so that the user sees it.
void TestCounterpartyCheck::a_code_without_outcome_counts_as_failed() {
  MstCheckBatch batch = MstCheckBatch::of({purchase_from("A"), purchase_from("B")}, InvoiceType::PURCHASE);
  batch.outcomes = {{"A", status_of(_ACTIVE)}};
  const MstCheckOutcome outcome = apply_mst_check(batch);
  QCOMPARE(outcome.counts.checked, 2);
  QCOMPARE(outcome.counts.failed, 1);
  QCOMPARE(outcome.counts.risky, 0);
  QVERIFY(outcome.notes[1].failed);
}

void TestCounterpartyCheck::lookups_follow_the_batch_and_write_nothing() {
  FakeTaxpayerService fake;
  // Three kinds of answer: 0100000001 is known, 0100000002 gets an HTTP 400, and 0100000003 is
  // never registered, so it comes back as not found.
  fake.add_taxpayer("0100000001", _CEASED);
  fake.script("0100000002", FakeResponse::json("{}", 400));
  // The tiny interval and the single short delay keep the test quick.
  auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
  auto service = std::make_shared<TaxPayerService>(
      std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "id", "key"));
  // The failing code stands on two rows and one row has no code, so five rows come down to three
  // lookups.
  const InvoiceList rows{purchase_from("0100000002"), purchase_from(std::nullopt),
                         purchase_from("0100000001"), purchase_from("0100000002"),
                         purchase_from("0100000003")};
  std::vector<std::pair<int, int>> progress;
  // run_on_loop hands back the finished batch, so the locals captured by reference outlive the
  // coroutine. The progress callback is a local of the coroutine itself and lives until the await
  // is over.
  const MstCheckBatch checked = run_on_loop<MstCheckBatch>([&]() -> QCoro::Task<MstCheckBatch> {
    auto report = [&](int done, int total) { progress.emplace_back(done, total); };
    auto lookups = check_counterparties(service, MstCheckBatch::of(rows, InvoiceType::PURCHASE), report);
    co_return co_await lookups;
  });
  // Each distinct code once; rows without a code left out.
  std::vector<std::string> looked_up = fake.looked_up_codes();
  // Sorted because the order of the lookups is not part of what is checked here; a duplicate would
  // still show.
  std::sort(looked_up.begin(), looked_up.end());
  QCOMPARE(looked_up, (std::vector<std::string>{"0100000001", "0100000002", "0100000003"}));
  // Progress is counted in distinct codes, not rows: five rows end at 3 of 3.
  QCOMPARE(progress.back(), std::make_pair(3, 3));
  QCOMPARE(checked.rows, rows);
  QCOMPARE(checked.outcomes.size(), 3u);
  // A failure is kept as the outcome of its code and does not throw, so the other two codes still
  // get their answers.
  QVERIFY(is_check_failed(checked.outcomes.at("0100000002")));
  QVERIFY(is_not_found(checked.outcomes.at("0100000003")));
  QVERIFY(std::get<TaxPayerStatus>(checked.outcomes.at("0100000001")).is_risky());
  // The rows' notes change only when the outcome is applied.
  QCOMPARE(checked.shown, std::vector<CheckNote>(rows.size()));
}

void TestCounterpartyCheck::a_refusal_of_the_credentials_reaches_the_counts() {
  FakeTaxpayerService fake;
  // The service expects another key than the one the client below sends, so it refuses the
  // lookups.
  fake.require_credentials("id", "right key");
  auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
  auto service = std::make_shared<TaxPayerService>(
      std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "id", "wrong key"));
  const InvoiceList rows{purchase_from("0100000001"), purchase_from("0100000002")};
  const MstCheckBatch checked = run_on_loop<MstCheckBatch>([&]() -> QCoro::Task<MstCheckBatch> {
    auto lookups = check_counterparties(service, MstCheckBatch::of(rows, InvoiceType::PURCHASE), {});
    co_return co_await lookups;
  });
  // The refusal is a flag on the batch, beside the outcomes, and apply_mst_check has to copy it to
  // the counts. The codes still count as failed there: two checked, two failed.
  QVERIFY(checked.credentials_refused);
  const MstCheckOutcome outcome = apply_mst_check(checked);
  QVERIFY(outcome.counts.credentials_refused);
  QCOMPARE(outcome.counts.checked, 2);
  QCOMPARE(outcome.counts.failed, 2);
  for (const auto& row : outcome.notes) QVERIFY(row.failed);

  // A check the service answers does not say so.
  MstCheckBatch answered = MstCheckBatch::of({purchase_from("A")}, InvoiceType::PURCHASE);
  answered.outcomes = {{"A", status_of(_ACTIVE)}};
  QVERIFY(!apply_mst_check(answered).counts.credentials_refused);
}

// Pressed again on the same rows, the check asks only for the codes that failed or were never
// checked; the outcomes the rows show stay. Once every code shows one, pressing again checks all.
void TestCounterpartyCheck::checking_again_looks_up_only_what_is_missing() {
  FakeTaxpayerService fake;
  for (const char* code : {"0100000001", "0100000002", "0100000003"}) fake.add_taxpayer(code, _CEASED);
  auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
  auto service = std::make_shared<TaxPayerService>(
      std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "id", "key"));
  const InvoiceList rows{purchase_from("0100000001"), purchase_from("0100000002"),
                         purchase_from("0100000003"), purchase_from("0100000001")};
  std::vector<CheckNote> shown(rows.size());
  // Rows 0 and 3 share a code, so both carry its outcome. The value is deliberately unlike what
  // the fake would answer, which is ceased.
  for (const std::size_t answered : {0u, 3u}) shown[answered] = {_ACTIVE, false, false};
  shown[1].failed = true;  // its lookup failed; the third row was never checked
  // Captures shown by reference: the second call further down must see the notes assigned after
  // the first one.
  const auto check = [&] {
    return run_on_loop<MstCheckBatch>([&]() -> QCoro::Task<MstCheckBatch> {
      auto lookups = check_counterparties(service, MstCheckBatch::of(rows, InvoiceType::PURCHASE, shown), {});
      co_return co_await lookups;
    });
  };
  const MstCheckBatch again = MstCheckBatch::of(rows, InvoiceType::PURCHASE, shown);
  QCOMPARE(again.distinct_codes(), 3);
  // Of the three codes, 0100000001 already shows an outcome. The failed one and the one with an
  // empty note are left, hence 2.
  QCOMPARE(again.codes_to_look_up(), 2);
  const MstCheckBatch checked = check();
  std::vector<std::string> looked_up = fake.looked_up_codes();
  std::sort(looked_up.begin(), looked_up.end());
  QCOMPARE(looked_up, (std::vector<std::string>{"0100000002", "0100000003"}));
  const MstCheckOutcome outcome = apply_mst_check(checked);
  // The counts cover the outcomes kept from the rows as well as the new ones: one kept and two
  // looked up make three. The risky two are rows 1 and 2.
  QCOMPARE(outcome.counts.checked, 3);
  QCOMPARE(outcome.counts.failed, 0);
  QCOMPARE(outcome.counts.risky, 2);
  for (const std::size_t kept : {0u, 3u}) {
    // A lookup would have turned these rows to ceased, so the active status proves that the shown
    // outcome was taken over.
    QCOMPARE(outcome.notes[kept].status, std::optional(_ACTIVE));
    QCOMPARE(outcome.notes[kept].risky, std::optional(false));
  }
  QCOMPARE(outcome.notes[1].status, std::optional(_CEASED));
  QVERIFY(!outcome.notes[1].failed);

  // Every code shows an outcome now: a new check of all of them.
  shown = outcome.notes;
  // With nothing missing the choice flips from "the rest" to "all", so the number goes from 2 to 3
  // and not to 0.
  QCOMPARE(MstCheckBatch::of(rows, InvoiceType::PURCHASE, shown).codes_to_look_up(), 3);
  // Now row 0 is really asked for and changes from active to ceased.
  QCOMPARE(apply_mst_check(check()).notes[0].status, std::optional(_CEASED));
  // Two lookups from the first check and three from the second.
  QCOMPARE(fake.looked_up_codes().size(), 5u);
}

// Two PCs on one store: the second takes what the first checked today, says so beside the
// status and by whom, and looks up only the rest; an outcome kept yesterday or a failed
// lookup is looked up again.
void TestCounterpartyCheck::a_check_takes_the_outcomes_kept_today() {
  QFETCH(QString, backend);
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  const std::string company = "0101234567";
  FakeTaxpayerService fake;
  fake.add_taxpayer("0100000001", _ACTIVE);
  fake.add_taxpayer("0100000002", _CEASED);
  fake.add_taxpayer("0100000004", _ACTIVE);
  fake.add_taxpayer("0100000005", _ACTIVE);
  fake.script("0100000006", FakeResponse::json("{}", 400), 2);  // failing each time
  auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
  // Builds the service of one PC: its own client and its own handle on the store, with the fake
  // and the limiter shared. Outcomes are kept under the company that the callback returns; it
  // holds a copy of the code.
  const auto service_on = [&](std::shared_ptr<StoreBackend> store) {
    auto service = std::make_shared<TaxPayerService>(
        std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "id", "key"));
    service->keep_outcomes(std::make_shared<CheckOutcomeStore>(std::move(store)),
                           [company] { return std::optional(company); });
    return service;
  };
  // No shown notes are passed, so a code that is not looked up can have its outcome from the store
  // alone.
  const auto check = [&](const std::shared_ptr<TaxPayerService>& service, const InvoiceList& rows) {
    return run_on_loop<MstCheckBatch>([&]() -> QCoro::Task<MstCheckBatch> {
      auto lookups = check_counterparties(service, MstCheckBatch::of(rows, InvoiceType::PURCHASE), {});
      co_return co_await lookups;
    });
  };
  const auto first_store = backends_.fresh(backend, path);
  // Kept yesterday (Vietnam time): too old to take.
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // 86400000 ms is 24 hours, which always falls on the previous day in Vietnam time. The kept
  // status is ceased while the fake says active, so taking the old entry by mistake would be
  // visible in the notes.
  QVERIFY(
      CheckOutcomeStore(first_store).save(company, {{"0100000005", _CEASED, true, now - 86400000LL, {}}}));

  const InvoiceList first_rows{purchase_from("0100000001"), purchase_from("0100000002"),
                               purchase_from("0100000003"), purchase_from("0100000006")};
  const MstCheckBatch first = check(service_on(first_store), first_rows);
  // Nothing kept today exists yet, so all four codes go to the service.
  QVERIFY(first.reused.empty());
  QCOMPARE(fake.looked_up_codes().size(), 4u);

  // Another PC, its own handle on the store.
  const InvoiceList rows{purchase_from("0100000001"), purchase_from("0100000002"),
                         purchase_from("0100000003"), purchase_from("0100000004"),
                         purchase_from("0100000005"), purchase_from("0100000006")};
  const MstCheckBatch second = check(service_on(backends_.another(backend, path)), rows);
  std::vector<std::string> looked_up = fake.looked_up_codes();
  // The fake goes on recording across both checks, so the first four entries belong to the first
  // PC. They must be cut off before sorting, while the list is still in order of arrival.
  looked_up.erase(looked_up.begin(), looked_up.begin() + 4);
  std::sort(looked_up.begin(), looked_up.end());
  // 0100000004 was never checked, 0100000005 was kept yesterday and 0100000006 failed the first
  // time.
  QCOMPARE(looked_up, (std::vector<std::string>{"0100000004", "0100000005", "0100000006"}));
  // "Not found" is an answer worth keeping too: 0100000003 is among the three reused, beside the
  // active and the ceased code.
  QCOMPARE(second.reused.size(), 3u);
  const MstCheckOutcome outcome = apply_mst_check(second);
  QCOMPARE(outcome.counts.checked, 6);
  QCOMPARE(outcome.counts.failed, 1);
  QCOMPARE(outcome.counts.risky, 2);  // ceased, and not found
  const std::vector<CheckNote>& notes = outcome.notes;
  // The name in the note depends on the backend: the office one knows its signed-in user, the
  // other takes the name from the operating system.
  const std::string by = backend == pharnel::testing::OFFICE_BACKEND ? "anna" : os_user_name();
  // A missing status becomes an empty string, so the comparison fails with a message instead of
  // reading an empty optional.
  const auto shown = [&](std::size_t i) { return QString::fromStdString(notes[i].status.value_or("")); };
  // The time of the lookup stands in the middle of the text and changes from run to run, so the
  // start and the end are checked separately.
  QVERIFY2(shown(0).startsWith(QString::fromStdString(_ACTIVE + " (kết quả tra cứu lúc ")),
           qPrintable(shown(0)));
  QVERIFY2(shown(0).endsWith(QString::fromStdString(" hôm nay, bởi " + by + ")")), qPrintable(shown(0)));
  // A missing verdict counts as risky here, so the line fails unless the note says "not risky"
  // outright.
  QVERIFY(!notes[0].risky.value_or(true));
  QVERIFY(shown(1).startsWith(QString::fromStdString(_CEASED + " (kết quả")) && *notes[1].risky);
  QVERIFY(shown(2).startsWith("Không tìm thấy MST (kết quả") && *notes[2].risky);
  QCOMPARE(shown(3), QString::fromStdString(_ACTIVE));  // looked up now: no note
  QCOMPARE(shown(4), QString::fromStdString(_ACTIVE));
  QVERIFY(notes[5].failed);
}

QTEST_MAIN(TestCounterpartyCheck)
#include "tst_counterparty_check.moc"
