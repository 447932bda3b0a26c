/*
 * Runs the invoice service against an in-process fake portal and checks what it returns, what it
 * sends, what it logs and what progress it reports. A test builds a Portal, sets up data, queued
 * answers or faults, then drives a search or a detail batch on the event loop through the Portal
 * helpers and compares the result with the server's recorded requests. Long ranges and single
 * months are also checked against one_search, a plain paging loop over the same fake data. Faults
 * must be arranged, and a LogTail or start time taken, before the call under test, because they
 * have to cover it from its first request.
 */
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

#include "app/services/invoice_service.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "support/fake_invoice_data.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Json = nlohmann::ordered_json;
using Progress = std::vector<std::pair<int, int>>;

namespace {

// Seconds between request starts, given to the rate limiter by default and used again as the lower
// bound in verify_arrivals_spaced. A test that passes its own spacing has to compute its bounds
// from that value instead.
const double _SPACING = 0.01;
const double _SLACK = 0.002;  // timer and clock granularity
// One calendar month, searched as one piece; the data of sizes() lies in it.
const InvoiceSearchFilter _MARCH_2026{"01/03/2026", "31/03/2026", std::nullopt};

// Purchase and sold get the same counts, so a test can switch the invoice type without changing
// its expected numbers. The 31 days from 1 March 2026 match _MARCH_2026 exactly, so an unfiltered
// March search returns regular + pos records: sizes(40, 10) gives 50.
FakeInvoiceDataSettings sizes(int regular, int pos) {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = settings.sold_regular = regular;
  settings.purchase_pos = settings.sold_pos = pos;
  settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  settings.days = 31;
  return settings;
}

// The same numbers of invoices spread over the first half of 2026.
FakeInvoiceDataSettings half_year(int regular, int pos) {
  // Starts from sizes() and moves only the period. The 181 days from 1 January are 31 + 28 + 31 +
  // 30 + 31 + 30, so the data ends on 30 June and a range inside the half year has invoices on
  // both sides of its month boundaries.
  FakeInvoiceDataSettings settings = sizes(regular, pos);
  settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
  settings.days = 181;
  return settings;
}

// The fake portal with its data, and the service on a client paced with short delays.
struct Portal {
  // Members are built in declaration order, whatever the order of the initializer list. The server
  // has to come first because the session's client asks it for base_url(), and the session has to
  // exist before the service is built on it. Destruction runs the other way, so the service goes
  // before the server it talks to.
  FakeHttpServer server;
  FakeInvoiceData data;
  SessionManager session;
  InvoiceService service;

  explicit Portal(FakeInvoiceDataSettings settings = sizes(40, 10), double spacing = _SPACING)
      : data(settings),
        session(std::make_unique<HttpClient>(
            server.base_url(), std::make_shared<RateLimiter>(spacing, 3, std::vector<double>{0.01}))),
        service(session) {
    data.install(server);
  }

  // Runs the coroutine on the event loop and blocks the test until it has a list or fails; a
  // failure comes out as TaskFailed, which failure_of turns into text. With a progress vector,
  // each report is appended as a (done, total) pair, so tests can compare the whole sequence and
  // not just its end. Without one, the service gets an empty callback. The vector must outlive the
  // call, since the callback keeps a bare pointer to it.
  InvoiceList search_all(const InvoiceSearchFilter& filter, Progress* progress = nullptr,
                         int page_size = 15) {
    return run_on_loop<InvoiceList>([&]() {
      ProgressCallback on_progress;
      if (progress) on_progress = [progress](int done, int total) { progress->emplace_back(done, total); };
      return service.search_all(filter, page_size, on_progress);
    });
  }

  // The batch counterpart of search_all. In the result, first holds the details that were fetched
  // and second counts the inputs that were skipped. An expired session gives no batch at all but a
  // TaskFailed, which missing_of unpacks.
  DetailBatch details(const InvoiceList& invoices, InvoiceType type, Progress* progress = nullptr,
                      int max_concurrency = DETAIL_FETCH_CONCURRENCY) {
    return run_on_loop<DetailBatch>([&]() {
      ProgressCallback on_progress;
      if (progress) on_progress = [progress](int done, int total) { progress->emplace_back(done, total); };
      return service.get_details_for_all(invoices, type, on_progress, max_concurrency);
    });
  }

  // The list records of one source as the client holds them after a search.
  InvoiceList list_invoices(InvoiceType type, bool mtt, std::size_t count) const {
    // Takes the first count records in the portal's own order, or fewer when the source has fewer.
    // Position i here is therefore record i of data.list_records, which the tests use to override
    // the answer for one chosen input.
    InvoiceList invoices;
    for (const auto& json : data.list_records(type, mtt)) {
      if (invoices.size() == count) break;
      auto invoice = std::make_shared<Invoice>(Invoice::from_json(json));
      // The flag is set from the source asked for, separately from the parsed JSON. The detail
      // batch picks its endpoint by it, so a POS record left at false would be requested from the
      // regular endpoint.
      invoice->is_mtt = mtt;
      invoices.push_back(std::move(invoice));
    }
    return invoices;
  }
};

// Turns the expected failure into text that can be compared. Work that succeeds gives "no
// failure", which matches none of the expected messages, so a missing failure shows up as a plain
// mismatch. Exceptions other than TaskFailed pass through.
std::string failure_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const TaskFailed& error) {
    return error.what();
  }
  return "no failure";
}

// What a detail batch the portal stopped serving says is missing; nothing when it did not fail so.
std::optional<MissingDetails> missing_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const TaskFailed& failed) {
    if (const auto error = error_of<DetailsMissingError>(failed.failure)) return error->details;
  }
  return std::nullopt;
}

// Builds one search answer. A total or state of nullopt is left out of the object altogether
// rather than written as null, which is how the tests imitate a portal that omits the field:
// page(two, 5, nullopt) has "datas" and "total": 5 but no "state".
std::string page(const Json& datas, std::optional<long long> total, std::optional<std::string> state) {
  Json json;
  json["datas"] = datas;
  if (total) json["total"] = *total;
  if (state) json["state"] = *state;
  return json.dump();
}

// Records differ only in number and issue time, so numbers_of is enough to tell them apart. A
// tdlap of nullopt leaves the field out, while an empty string is sent as an empty string; the
// sorting test needs both forms.
Json record(const std::string& shdon, const std::optional<std::string>& tdlap) {
  Json json{{"nbmst", "0101234567"}, {"khhdon", "C26TAA"}, {"shdon", shdon}, {"khmshdon", "1"}};
  if (tdlap) json["tdlap"] = *tdlap;
  return json;
}

// A record without a number shows as "?", so it still takes its place in the list and fails the
// comparison instead of being dereferenced.
std::vector<std::string> numbers_of(const InvoiceList& invoices) {
  std::vector<std::string> numbers;
  for (const auto& invoice : invoices) numbers.push_back(invoice->shdon.value_or("?"));
  return numbers;
}

std::vector<std::string> paths_of(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.path);
  return paths;
}

// A request arrives after it started, and by the k-th arrival k + 1 spaced starts have
// happened. Transit times differ (the first request also opens the connection), so arrivals
// are measured from the run's beginning rather than from one another.
void verify_arrivals_spaced(const std::vector<RecordedRequest>& requests,
                            std::chrono::steady_clock::time_point begin) {
  for (std::size_t k = 0; k < requests.size(); ++k) {
    // The begin moment has to be taken before the call under test, or early requests would seem to
    // come too soon. With a spacing of 0.01, request 3 may arrive no earlier than 0.03 - 0.002 =
    // 0.028 s after it. Nothing limits how late a request may be, so a slow machine does not fail
    // the check. A failing QVERIFY2 returns from this helper only; the calling test is marked as
    // failed but goes on.
    const double since_begin = std::chrono::duration<double>(requests[k].arrived - begin).count();
    QVERIFY2(since_begin >= k * _SPACING - _SLACK,
             qPrintable(QString("request %1 arrived %2 s after the start").arg(k).arg(since_begin)));
  }
}

// The detail requests as the client logged them when it sent them, in that order. (Several
// connections carry them at once, so the order of arrival at the server proves nothing.)
std::vector<std::string> sent_detail_queries(const LogTail& log) {
  std::vector<std::string> queries;
  for (const auto& line : log.lines_containing("/detail params=")) {
    // The 7 is the length of "params=". What is cut out runs up to " headers=" and is the JSON
    // text of the parameters, in the form that logged_query rebuilds from an invoice.
    const auto from = line.find("params=") + 7;
    queries.push_back(line.substr(from, line.find(" headers=") - from));
  }
  return queries;
}

std::string logged_query(const Invoice& invoice) {
  // The text must equal the logged one character for character. Json is the ordered variant, which
  // keeps insertion order, so the names have to be added in the order in which the client sends
  // them. A missing value is null here, although the same value appears in the URL as an empty
  // string.
  Json params;
  for (const auto& [name, value] :
       {std::pair{"nbmst", invoice.nbmst}, std::pair{"khhdon", invoice.khhdon},
        std::pair{"shdon", invoice.shdon}, std::pair{"khmshdon", invoice.khmshdon}}) {
    params[name] = value ? Json(*value) : Json(nullptr);
  }
  return params.dump();
}

using Moment = std::chrono::sys_time<std::chrono::microseconds>;

// A moment of Vietnam time, as the UTC moment that the portal stores.
Moment vn_moment(std::chrono::year_month_day day, int hour, int minute, int second, int micros = 0) {
  using namespace std::chrono;
  // Vietnam is seven hours ahead of UTC all year, so the shift is a constant. Midnight on 1 March
  // 2026 becomes 2026-02-28T17:00:00Z, a UTC date in the previous month, which is what makes month
  // boundaries worth testing.
  return sys_days{day} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros} - hours{7};
}

// A record as the table tells invoices apart, with its source and issue time.
std::vector<std::string> identities(const InvoiceList& invoices) {
  // Missing fields become empty strings, so the function works on any record. Because the issue
  // time is taken as raw text, two records that differ only in the fraction of a second stay
  // distinct, and comparing two results by these strings checks content, source and order
  // together.
  std::vector<std::string> result;
  for (const auto& invoice : invoices) {
    result.push_back(std::string(invoice->is_mtt ? "POS " : "regular ") + invoice->nbmst.value_or("") + "|" +
                     invoice->khmshdon.value_or("") + "|" + invoice->khhdon.value_or("") + "|" +
                     invoice->shdon.value_or("") + "|" + invoice->tdlap.value_or(""));
  }
  return result;
}

// Takes its argument by value and returns the sorted copy, so the caller's list keeps its order.
// Used where two runs must agree on the items but not on their sequence, and to prepare the input
// of set_difference.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// One search with the filter exactly as given, whatever its range: every page of the regular
// source, then of the POS source, sorted newest first as search_all sorts.
QCoro::Task<InvoiceList> one_search(InvoiceService& service, InvoiceSearchFilter filter, int page_size) {
  InvoiceList records;
  for (const bool mtt : {false, true}) {
    std::optional<std::string> cursor;
    std::optional<long long> total;
    // Paging ends in one of three ways: the announced total is reached, a page comes back empty,
    // or there is no cursor to go on with. The total of the first page is kept for the whole
    // source, and both it and the cursor start afresh for the POS source.
    long long fetched = 0;
    while (!total || fetched < *total) {
      InvoiceSearchResponse page = co_await service.search(filter, cursor, page_size, mtt);
      if (!total) total = page.total;
      if (page.datas.empty()) break;
      fetched += static_cast<long long>(page.datas.size());
      records.insert(records.end(), page.datas.begin(), page.datas.end());
      cursor = page.state;
      if (!cursor || cursor->empty()) break;
    }
  }
  // The sort is stable, so records issued at the same moment keep the order in which they were
  // added: regular before POS, and page order within a source. It dereferences tdlap without a
  // check, so it suits data in which every record has an issue time, as the portal's generated
  // data must.
  std::stable_sort(records.begin(), records.end(), [](const InvoicePtr& a, const InvoicePtr& b) {
    return parse_api_datetime_to_vn(*a->tdlap) > parse_api_datetime_to_vn(*b->tdlap);
  });
  co_return records;
}

// Each request as path and query, in the order the server got them.
std::vector<std::string> targets_of(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> targets;
  for (const auto& request : requests) targets.push_back(request.target);
  return targets;
}

}  // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data supplies the
// rows for the test of the same name. Each test function builds its own Portal, and a data-driven
// one builds it anew for each row, so request counts start from zero and no queued answer is
// carried over.
class TestInvoiceService : public QObject {
  Q_OBJECT
 private slots:
  // Search.
  void search_pages_both_sources_and_sorts_newest_first();
  void search_endpoints_by_type_data();
  void search_endpoints_by_type();
  void status_and_page_size_reach_the_portal();
  void date_range_reaches_the_portal();
  void both_sources_empty_warn_and_give_nothing();
  void missing_cursor_ends_the_source_with_a_warning();
  void cursor_at_total_ends_the_source();
  void first_page_without_total_keeps_its_records();
  void sort_is_stable_with_unreadable_dates_last();
  void bad_first_page_fails_the_search_data();
  void bad_first_page_fails_the_search();
  void failing_later_page_fails_the_whole_search();
  void bursts_of_429_and_5xx_are_ridden_out();
  // Ranges over several months.
  void long_range_equals_one_search_data();
  void long_range_equals_one_search();
  void months_reach_the_portal_data();
  void months_reach_the_portal();
  void one_month_range_makes_the_same_requests_data();
  void one_month_range_makes_the_same_requests();
  void failing_month_fails_the_whole_search_data();
  void failing_month_fails_the_whole_search();
  void progress_covers_every_month();
  void progress_never_goes_back();
  void search_cut_by_an_expired_session_takes_up_its_whole_months();
  // Details.
  void empty_detail_batch_sends_nothing();
  void details_keep_input_order_and_skip_failures();
  void detail_request_carries_the_list_fields();
  void detail_is_a_new_record();
  void outstanding_details_are_capped_data();
  void outstanding_details_are_capped();
  void failing_progress_callback_fails_after_every_fetch_ends();
  void expired_session_stops_the_batch_data();
  void expired_session_stops_the_batch();
  void expired_session_fails_with_its_kind();
  void detail_answered_with_a_client_error_is_skipped_data();
  void detail_answered_with_a_client_error_is_skipped();
};

void TestInvoiceService::search_pages_both_sources_and_sorts_newest_first() {
  Portal portal(sizes(40, 10));
  LogTail log;
  Progress progress;
  const auto begin = std::chrono::steady_clock::now();
  // With 15 per page the regular source needs three pages (15, 15, 10) and the POS source one
  // (10). The first report comes after both first pages, 15 + 10 = 25 of 50, and the two remaining
  // regular pages take it to 40 and 50. That makes four requests, with the POS one in second
  // place.
  const InvoiceList result = portal.search_all(_MARCH_2026, &progress);

  QCOMPARE(result.size(), 50u);
  // Both first pages come first, so the total is whole before the progress moves.
  QCOMPARE(progress, (Progress{{25, 50}, {40, 50}, {50, 50}}));
  const auto requests = portal.server.requests();
  QCOMPARE(paths_of(requests),
           (std::vector<std::string>{PURCHASE_SEARCH_ENDPOINT, PURCHASE_SCO_SEARCH_ENDPOINT,
                                     PURCHASE_SEARCH_ENDPOINT, PURCHASE_SEARCH_ENDPOINT}));
  // A first page must go out without a cursor; the portal gives one in its answer, and only the
  // later pages carry it.
  QVERIFY(!requests[0].query_value("state"));
  QVERIFY(!requests[1].query_value("state"));
  // This is the regular source's second page. The parameters are checked by position as well as by
  // value, so adding or reordering one fails here. It repeats the same sort, size and search as
  // the first page, with the cursor added at the end.
  const auto second = requests[2].query_items();
  QCOMPARE(second.size(), 4u);
  QCOMPARE(second[0].first, std::string("sort"));
  QCOMPARE(second[0].second, std::string("tdlap:desc"));
  QCOMPARE(second[1], (std::pair<std::string, std::string>{"size", "15"}));
  QCOMPARE(second[2], (std::pair<std::string, std::string>{"search", _MARCH_2026.to_search_param()}));
  QCOMPARE(second[3].first, std::string("state"));
  QVERIFY(!second[3].second.empty());
  // The cursor has to move on with each answer. Sending the previous one again would bring the
  // same page twice while the count still reached the total.
  QVERIFY(requests[3].query_value("state") != requests[2].query_value("state"));
  verify_arrivals_spaced(requests, begin);
  QCOMPARE(portal.server.max_in_flight(), 1);  // pages are requested one after another

  int pos_records = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i]->is_mtt) ++pos_records;
    // rfind with position 0 is a prefix test. It compares the flag set for the source with a mark
    // in the record's own data, so records filed under the wrong source are noticed even when the
    // counts are right.
    QCOMPARE(result[i]->is_mtt, result[i]->mhdon->rfind("M", 0) == 0);
    if (i > 0)
      QVERIFY(parse_api_datetime_to_vn(*result[i - 1]->tdlap) >= parse_api_datetime_to_vn(*result[i]->tdlap));
  }
  QCOMPARE(pos_records, 10);
  QCOMPARE(log.lines_containing("Search action: Tìm kiếm (hóa đơn mua vào)").size(), 3u);
  QCOMPARE(log.lines_containing("Search action: Tìm kiếm (hóa đơn máy tính tiền mua vào)").size(), 1u);
  QVERIFY(log.lines_containing("stopping.").empty());
}

void TestInvoiceService::search_endpoints_by_type_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("regular_path");
  QTest::addColumn<QString>("pos_path");
  QTest::addColumn<QString>("regular_action");
  QTest::addColumn<QString>("pos_action");
  // The paths are written out instead of being taken from the endpoint constants, so a change to a
  // constant fails here. The log texts differ by type and by source, which gives four distinct
  // lines over the two rows.
  QTest::newRow("purchase") << static_cast<int>(InvoiceType::PURCHASE) << "/api/query/invoices/purchase"
                            << "/api/sco-query/invoices/purchase"
                            << "Search action: Tìm kiếm (hóa đơn mua vào)"
                            << "Search action: Tìm kiếm (hóa đơn máy tính tiền mua vào)";
  QTest::newRow("sold") << static_cast<int>(InvoiceType::SOLD) << "/api/query/invoices/sold"
                        << "/api/sco-query/invoices/sold"
                        << "Search action: Tìm kiếm (hóa đơn bán ra)"
                        << "Search action: Tìm kiếm (hóa đơn máy tính tiền bán ra)";
}

void TestInvoiceService::search_endpoints_by_type() {
  QFETCH(int, type);
  QFETCH(QString, regular_path);
  QFETCH(QString, pos_path);
  QFETCH(QString, regular_action);
  QFETCH(QString, pos_action);
  // Three and two records fit on one page each, so exactly one request and one action line are due
  // per source.
  Portal portal(sizes(3, 2));
  LogTail log;
  InvoiceSearchFilter filter = _MARCH_2026;
  filter.invoice_type = static_cast<InvoiceType>(type);
  QCOMPARE(portal.search_all(filter).size(), 5u);
  QCOMPARE(paths_of(portal.server.requests()),
           (std::vector<std::string>{regular_path.toStdString(), pos_path.toStdString()}));
  QCOMPARE(log.lines_containing(regular_action.toStdString()).size(), 1u);
  QCOMPARE(log.lines_containing(pos_action.toStdString()).size(), 1u);
}

void TestInvoiceService::status_and_page_size_reach_the_portal() {
  Portal portal(sizes(120, 30));
  // The expected number is counted from the portal's own records instead of being fixed. The code
  // is accepted both as a number and as text, since the comparison with JSON is strict about type
  // and "5" is not equal to 5.
  long long expected = 0;
  for (const bool mtt : {false, true}) {
    for (const auto& json : portal.data.list_records(InvoiceType::PURCHASE, mtt)) {
      if (json.at("ttxly") == 5 || json.at("ttxly") == "5") ++expected;
    }
  }
  InvoiceSearchFilter filter = _MARCH_2026;
  filter.status.emplace("5");
  const InvoiceList result = portal.search_all(filter, nullptr, 50);
  QCOMPARE(static_cast<long long>(result.size()), expected);
  for (const auto& invoice : result) QCOMPARE(invoice->ttxly_label(), std::string("Tổng cục thuế đã nhận"));
  const auto requests = portal.server.requests();
  QVERIFY(requests.size() >= 3);  // more than one page of the regular source
  for (const auto& request : requests) {
    // Looks at all the requests, so a page size or status that reached only the first page of a
    // source would be caught. The status condition comes last in the search text, after the two
    // date bounds.
    QCOMPARE(request.query_value("size"), std::optional<std::string>("50"));
    QVERIFY(request.query_value("search")->ends_with(";ttxly==5"));
  }
}

// Days are Vietnam days: the data holds invoices issued before 07:00 in UTC+7, whose UTC
// timestamp falls on the day before.
void TestInvoiceService::date_range_reaches_the_portal() {
  Portal portal(half_year(300, 60));
  const auto first = std::chrono::year{2026} / 3 / 1, last = std::chrono::year{2026} / 3 / 31;
  long long expected = 0;
  for (const bool mtt : {false, true}) {
    for (const auto& json : portal.data.list_records(InvoiceType::PURCHASE, mtt)) {
      // The days are counted here by converting each issue time to a Vietnam date. An invoice
      // stored as 2026-02-28T18:00:00Z was issued at 01:00 on 1 March and belongs to the range,
      // though its UTC date does not.
      const Date day = parse_api_date_to_vn(json.at("tdlap").get<std::string>());
      if (day >= first && day <= last) ++expected;
    }
  }
  // Guards against an empty success: without it, data that had no March invoices would let the
  // comparison pass with 0 on both sides.
  QVERIFY(expected > 15);
  const InvoiceList result =
      portal.search_all({format_date(first), format_date(last), std::nullopt}, nullptr, 50);
  QCOMPARE(static_cast<long long>(result.size()), expected);
  for (const auto& invoice : result) {
    const Date day = parse_api_date_to_vn(*invoice->tdlap);
    QVERIFY(day >= first && day <= last);
  }
}

// The default data lies in March 2026, so January 2025 matches nothing. An empty first page ends a
// source after one request, and the second source is still asked. With nothing received there is
// no progress report at all, not even one of 0 of 0, so a caller cannot count on getting a report.
void TestInvoiceService::both_sources_empty_warn_and_give_nothing() {
  Portal portal;
  LogTail log;
  Progress progress;
  const InvoiceList result = portal.search_all({"01/01/2025", "31/01/2025", std::nullopt}, &progress);
  QVERIFY(result.empty());
  QVERIFY(progress.empty());
  QCOMPARE(portal.server.request_count(), 2u);
  QCOMPARE(log.lines_containing(
                  "Page returned no records (mtt=False) while 0/0 retrieved for this source; stopping.")
               .size(),
           1u);
  QCOMPARE(log.lines_containing(
                  "Page returned no records (mtt=True) while 0/0 retrieved for this source; stopping.")
               .size(),
           1u);
}

void TestInvoiceService::missing_cursor_ends_the_source_with_a_warning() {
  Portal portal;
  LogTail log;
  const Json two = Json::array({record("1", "2026-03-01T01:00:00Z"), record("2", "2026-03-02T01:00:00Z")});
  // Queued answers are used up in the order of the requests: this one goes to the regular source,
  // the next to the POS source. It announces 5 records but brings 2 and no cursor, so there is no
  // way to ask for the rest. The 2 are kept, and the report reads 3 received of 5 + 1 = 6
  // announced. The POS cursor "x" is not followed, because that source has its 1 of 1.
  portal.server.enqueue(FakeResponse::json(page(two, 5, std::nullopt)));
  portal.server.enqueue(FakeResponse::json(page(Json::array({record("9", "2026-03-03T01:00:00Z")}), 1, "x")));
  Progress progress;
  const InvoiceList result = portal.search_all(_MARCH_2026, &progress);
  QCOMPARE(numbers_of(result), (std::vector<std::string>{"9", "2", "1"}));
  QCOMPARE(progress, (Progress{{3, 6}}));
  QCOMPARE(portal.server.request_count(), 2u);
  QCOMPARE(
      log.lines_containing("No next-page cursor (state) but only 2/5 retrieved for this source (mtt=False); "
                           "stopping.")
          .size(),
      1u);
}

void TestInvoiceService::cursor_at_total_ends_the_source() {
  Portal portal;
  const Json two = Json::array({record("1", "2026-03-01T01:00:00Z"), record("2", "2026-03-02T01:00:00Z")});
  // Both answers still carry a cursor although the announced total has arrived. The total decides:
  // following "next" or "more" would cost a needless request per source, and the count of two
  // below would become higher.
  portal.server.enqueue(FakeResponse::json(page(two, 2, "next")));
  portal.server.enqueue(FakeResponse::json(page(Json::array({record("9", std::nullopt)}), 1, "more")));
  QCOMPARE(portal.search_all(_MARCH_2026).size(), 3u);
  const auto requests = portal.server.requests();
  QCOMPARE(requests.size(), 2u);
  QCOMPARE(requests[1].path, PURCHASE_SCO_SEARCH_ENDPOINT);
}

void TestInvoiceService::first_page_without_total_keeps_its_records() {
  Portal portal;
  const Json one = Json::array({record("1", "2026-03-01T01:00:00Z")});
  // Without a total the source counts as 0 announced, which is why the report reads 1 of 0. The
  // cursor "next" is not followed, yet the record already received stays in the result. Code that
  // divides by the reported total must allow for this 0.
  portal.server.enqueue(FakeResponse::json(page(one, std::nullopt, "next")));
  portal.server.enqueue(FakeResponse::json(page(Json::array(), 0, std::nullopt)));
  Progress progress;
  QCOMPARE(portal.search_all(_MARCH_2026, &progress).size(), 1u);
  QCOMPARE(progress, (Progress{{1, 0}}));
  QCOMPARE(portal.server.request_count(), 2u);
}

void TestInvoiceService::sort_is_stable_with_unreadable_dates_last() {
  Portal portal;
  const std::string same = "2026-03-01T01:00:00Z";
  // B has no issue time, C has one in another format and E an empty one; with H from the POS
  // source they go to the end in order of arrival. D, at 17:59 UTC on 28 February, is 00:59 on 1
  // March in Vietnam and comes just after A and F, which were issued at 01:00 UTC on 1 March.
  const Json regular = Json::array({record("A", same), record("B", std::nullopt), record("C", "01/03/2026"),
                                    record("D", "2026-02-28T17:59:00Z"), record("E", "")});
  const Json pos = Json::array({record("F", "2026-03-01T08:00:00+07:00"), record("G", "2026-03-02T00:00:00Z"),
                                record("H", std::nullopt)});
  portal.server.enqueue(FakeResponse::json(page(regular, 5, std::nullopt)));
  portal.server.enqueue(FakeResponse::json(page(pos, 3, std::nullopt)));
  const InvoiceList result = portal.search_all(_MARCH_2026);
  // F is the same moment as A, written in UTC+7: the regular record comes first.
  QCOMPARE(numbers_of(result), (std::vector<std::string>{"G", "A", "F", "D", "B", "C", "E", "H"}));
  QCOMPARE(result[2]->is_mtt, true);
  QCOMPARE(result[1]->is_mtt, false);
}

void TestInvoiceService::bad_first_page_fails_the_search_data() {
  QTest::addColumn<QString>("body");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");  // the start of the failure text
  // The first three rows are JSON of the wrong shape under a good status, and all give the same
  // message. A wrong type inside a single record is enough to fail the page, so a search never
  // quietly returns fewer invoices than the portal sent.
  QTest::newRow("datas null") << R"({"datas": null, "total": 3})" << 200
                              << "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200): thiếu trường "
                                 "cần có hoặc có trường không đúng kiểu.";
  QTest::newRow("state not text") << R"({"datas": [{"shdon": "1"}], "total": 3, "state": 7})" << 200
                                  << "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200): thiếu "
                                     "trường cần có hoặc có trường không đúng kiểu.";
  QTest::newRow("record with tdlap as a number")
      << R"({"datas": [{"shdon": "1", "tdlap": 20260301}], "total": 1})" << 200
      << "Máy chủ 127.0.0.1 trả về dữ liệu không đọc được (HTTP 200): thiếu trường cần có hoặc có trường "
         "không đúng kiểu.";
  QTest::newRow("body not JSON") << "<html>Bảo trì hệ thống</html>" << 200
                                 << "Máy chủ 127.0.0.1 trả về nội dung không phải dữ liệu như mong đợi (HTTP "
                                    "200), có thể do máy chủ đang bảo trì. Vui lòng thử lại sau.";
  QTest::newRow("not found page") << "Not Found" << 404 << "Yêu cầu tới TCT thất bại (HTTP 404).";
  // This body would read as a valid page with no records. The row holds the service to judging the
  // status first; otherwise a refused request would look like a month without invoices.
  QTest::newRow("bad request with a JSON body")
      << R"({"datas": [], "total": 0, "message": "Tham số không hợp lệ"})" << 400
      << "Yêu cầu tới TCT thất bại (HTTP 400).";
  QTest::newRow("not found with a JSON body") << R"({})" << 404 << "Yêu cầu tới TCT thất bại (HTTP 404).";
  QTest::newRow("expired login") << R"({"message": "Unauthorized"})" << 401
                                 << "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.";
  QTest::newRow("refused") << R"({})" << 403 << "Yêu cầu bị từ chối (403).";
}

void TestInvoiceService::bad_first_page_fails_the_search() {
  QFETCH(QString, body);
  QFETCH(int, status);
  QFETCH(QString, message);
  Portal portal;
  FakeResponse response = FakeResponse::json(body.toStdString(), status);
  portal.server.enqueue(response);
  const QString failure = QString::fromStdString(failure_of([&] { portal.search_all(_MARCH_2026); }));
  // Only the start is compared, so the failure text may go on with further detail. The single
  // request also shows that none of the statuses in the rows (400, 401, 403, 404) is retried.
  QVERIFY2(failure.startsWith(message), qPrintable(failure));
  QCOMPARE(portal.server.request_count(), 1u);  // the POS source is never asked
}

void TestInvoiceService::failing_later_page_fails_the_whole_search() {
  Portal portal(sizes(40, 10));
  portal.data.expire_token_after(2);  // both first pages, then the second regular page fails
  Progress progress;
  // The 25 records already received are not handed over: the caller gets a failure and no list.
  // The one report made before the failure stands, so progress alone does not tell that a search
  // succeeded.
  const std::string failure = failure_of([&] { portal.search_all(_MARCH_2026, &progress); });
  QCOMPARE(QString::fromStdString(failure), QString("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  QCOMPARE(progress, (Progress{{25, 50}}));
  QCOMPARE(portal.server.request_count(), 3u);
}

void TestInvoiceService::bursts_of_429_and_5xx_are_ridden_out() {
  Portal portal(sizes(20, 5));
  portal.data.add_burst(429, 2);
  portal.data.add_burst(503, 1);
  LogTail log;
  QCOMPARE(portal.search_all(_MARCH_2026).size(), 25u);
  QCOMPARE(portal.server.request_count(), 6u);  // three pages, the first sent four times
  QCOMPARE(log.lines_containing("Retrying after HTTP 429 (attempt 1/3)").size(), 1u);
  QCOMPARE(log.lines_containing("Retrying after HTTP 429 (attempt 2/3)").size(), 1u);
  QCOMPARE(log.lines_containing("Retrying after HTTP 503 (attempt 3/3)").size(), 1u);
}

void TestInvoiceService::long_range_equals_one_search_data() {
  QTest::addColumn<bool>("ignore_fractions");
  // The rows matter for a record issued at 23:59:59.5 when the upper bound is 23:59:59. Compared
  // with its fraction it lies outside, compared in whole seconds it lies inside. The split into
  // months has to give the right result under both rules.
  QTest::newRow("portal compares fractions of a second") << false;
  QTest::newRow("portal compares whole seconds") << true;
}

// Invoices on both sides of every month boundary, at the range's edges, and in the last
// second of a month with and without a fraction: the months together give exactly what one
// search over the whole range gives, each invoice once.
void TestInvoiceService::long_range_equals_one_search() {
  QFETCH(bool, ignore_fractions);
  using namespace std::chrono;
  FakeInvoiceDataSettings settings = half_year(150, 40);
  settings.bounds_ignore_fractions = ignore_fractions;
  std::vector<Moment> last_second_fractions;  // inside the range, at a month's end
  for (const auto first : {year{2026} / 3 / 1, year{2026} / 4 / 1}) {
    // The last day of the month before is found by going back one day from the first, which gives
    // 28 February and 31 March without a table of month lengths.
    const year_month_day last{sys_days{first} - days{1}};
    settings.pinned_issue_times.push_back(vn_moment(last, 23, 59, 59));
    // These times are kept in a list of their own as well, because they are the ones that separate
    // month searches lose when fractions count. Two months with two times each make four.
    last_second_fractions.push_back(vn_moment(last, 23, 59, 59, 500000));
    last_second_fractions.push_back(vn_moment(last, 23, 59, 59, 999999));
    settings.pinned_issue_times.push_back(vn_moment(first, 0, 0, 0));
    settings.pinned_issue_times.push_back(vn_moment(first, 0, 0, 0, 250000));
    settings.pinned_issue_times.push_back(vn_moment(first, 0, 0, 1));
  }
  settings.pinned_issue_times.insert(settings.pinned_issue_times.end(), last_second_fractions.begin(),
                                     last_second_fractions.end());
  // Times just outside and exactly on the two ends of the range. The one at 23:59:59.5 on 20 April
  // belongs to the result only when the portal ignores fractions, so its expected count is
  // computed per row further down.
  for (const auto& edge :
       {vn_moment(year{2026} / 2 / 9, 23, 59, 59, 500000), vn_moment(year{2026} / 2 / 10, 0, 0, 0),
        vn_moment(year{2026} / 4 / 20, 23, 59, 59), vn_moment(year{2026} / 4 / 20, 23, 59, 59, 500000),
        vn_moment(year{2026} / 4 / 21, 0, 0, 0)}) {
    settings.pinned_issue_times.push_back(edge);
  }
  const InvoiceSearchFilter range{"10/02/2026", "20/04/2026", std::nullopt};
  const int page_size = 15;

  Portal portal(settings);
  LogTail log;
  const InvoiceList result = portal.search_all(range, nullptr, page_size);
  QVERIFY(portal.server.request_count() >= 6u);      // every month of both sources
  QVERIFY(log.lines_containing("Dropped").empty());  // the months met without overlap

  // A second portal with the same settings holds the same data but has its own request record and
  // service, so nothing the first search left behind can influence the comparison.
  Portal reference(settings);
  const InvoiceList whole =
      run_on_loop<InvoiceList>([&]() { return one_search(reference.service, range, page_size); });
  QVERIFY(whole.size() > 60u);
  QCOMPARE(identities(result), identities(whole));

  // Each pinned invoice inside the range is there once per source, the others not at all.
  const Moment first_moment = vn_moment(year{2026} / 2 / 10, 0, 0, 0);
  const Moment last_moment = vn_moment(year{2026} / 4 / 20, 23, 59, 59);
  for (const Moment& pinned : settings.pinned_issue_times) {
    // Applies the portal's own rule to the pinned time before comparing it with the range. For
    // 23:59:59.5 on 20 April the floor gives 23:59:59, which is inside, so one record is expected;
    // without the floor it is half a second too late and none is.
    const Moment compared = ignore_fractions ? Moment{floor<seconds>(pinned)} : pinned;
    const long long expected = compared >= first_moment && compared <= last_moment ? 1 : 0;
    for (const bool mtt : {false, true}) {
      const auto count = std::count_if(result.begin(), result.end(), [&](const InvoicePtr& invoice) {
        // The match is to the microsecond, so a pinned invoice is not confused with its neighbours
        // in the same second. A count of 2 would mean that a boundary record was delivered by two
        // months.
        return invoice->is_mtt == mtt && parse_api_datetime_to_vn(*invoice->tdlap).utc == pinned;
      });
      QCOMPARE(static_cast<long long>(count), expected);
    }
  }

  // The months searched one by one give the same invoices, except, where the portal compares
  // fractions, those issued within a month's last second after its whole second.
  InvoiceList months;
  // Each of these searches ends at 23:59:59 of its last day, unlike the pieces of the long search,
  // which run up to the first moment of the next month. The difference between the two results is
  // therefore exactly what those wider bounds bring in.
  for (const auto& [from, to] : {std::pair{"10/02/2026", "28/02/2026"}, std::pair{"01/03/2026", "31/03/2026"},
                                 std::pair{"01/04/2026", "20/04/2026"}}) {
    const InvoiceList month = reference.search_all({from, to, std::nullopt}, nullptr, page_size);
    months.insert(months.end(), month.begin(), month.end());
  }
  // set_difference needs both inputs sorted by the same order; on unsorted lists its result would
  // mean nothing.
  const std::vector<std::string> in_result = sorted(identities(result)),
                                 in_months = sorted(identities(months));
  std::vector<std::string> missed_by_months, only_in_months;
  std::set_difference(in_result.begin(), in_result.end(), in_months.begin(), in_months.end(),
                      std::back_inserter(missed_by_months));
  std::set_difference(in_months.begin(), in_months.end(), in_result.begin(), in_result.end(),
                      std::back_inserter(only_in_months));
  QVERIFY(only_in_months.empty());
  QCOMPARE(in_months.size() + missed_by_months.size(), result.size());
  // With fractions compared, the four times at the ends of February and March are missed in both
  // sources: 2 * 4 = 8 records. With whole seconds nothing is missed. The sum checked just before
  // rules out duplicates, since an invoice held twice would make the sizes disagree.
  QCOMPARE(missed_by_months.size(), ignore_fractions ? 0u : 2 * last_second_fractions.size());
  for (const auto& missed : missed_by_months)
    QVERIFY2(missed.find(":59:59.") != std::string::npos, missed.c_str());
}

void TestInvoiceService::months_reach_the_portal_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("to");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QStringList>("searches");  // of each source, in order
  // A piece that is not the last ends at 00:00:00 of the next month's first day, so an invoice
  // from the last fraction of a second of a month is not lost between two pieces. The last piece
  // ends at 23:59:59 of the day that was chosen. Neighbouring pieces thus share one moment, and
  // the service has to remove what both of them bring.
  QTest::newRow("one day of each of two months")
      << "31/01/2026"
      << "01/02/2026"
      << ""
      << QStringList{"tdlap=ge=31/01/2026T00:00:00;tdlap=le=01/02/2026T00:00:00",
                     "tdlap=ge=01/02/2026T00:00:00;tdlap=le=01/02/2026T23:59:59"};
  QTest::newRow("over a year's end, status in every month")
      << "15/12/2026"
      << "15/01/2027"
      << "5"
      << QStringList{"tdlap=ge=15/12/2026T00:00:00;tdlap=le=01/01/2027T00:00:00;ttxly==5",
                     "tdlap=ge=01/01/2027T00:00:00;tdlap=le=15/01/2027T23:59:59;ttxly==5"};
  QTest::newRow("leap February") << "20/02/2028"
                                 << "01/03/2028"
                                 << ""
                                 << QStringList{"tdlap=ge=20/02/2028T00:00:00;tdlap=le=01/03/2028T00:00:00",
                                                "tdlap=ge=01/03/2028T00:00:00;tdlap=le=01/03/2028T23:59:59"};
  // Builds the twelve expected pieces. The padding in arg() turns 3 into "03", so March reads from
  // 01/03/2026T00:00:00 to 01/04/2026T00:00:00. December is the last piece and ends at the range's
  // own end, 31/12/2026T23:59:59, not at the first moment of 2027.
  QStringList year;
  for (int month = 1; month <= 12; ++month) {
    const QString first = QString("01/%1/2026").arg(month, 2, 10, QChar('0'));
    const QString next =
        month == 12 ? QString("01/01/2027") : QString("01/%1/2026").arg(month + 1, 2, 10, QChar('0'));
    year << "tdlap=ge=" + first +
                "T00:00:00;tdlap=le=" + (month == 12 ? "31/12/2026T23:59:59" : next + "T00:00:00");
  }
  QTest::newRow("a whole year") << "01/01/2026"
                                << "31/12/2026"
                                << "" << year;
}

void TestInvoiceService::months_reach_the_portal() {
  QFETCH(QString, from);
  QFETCH(QString, to);
  QFETCH(QString, status);
  QFETCH(QStringList, searches);
  // With no data each search is answered by one empty page, so the requests are exactly the first
  // pages. They come as all months of the regular source, then all months of the POS source.
  Portal portal(sizes(0, 0));
  LogTail log;
  InvoiceSearchFilter filter{from.toStdString(), to.toStdString(), std::nullopt};
  if (!status.isEmpty()) filter.status = status.toStdString();
  QVERIFY(portal.search_all(filter).empty());
  const auto requests = portal.server.requests();
  QCOMPARE(requests.size(), 2u * searches.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The first half of the requests belongs to the regular source and the second half to the POS
    // source; the remainder gives the month within the source. For the whole year, request 14 is
    // the POS source's third month: 14 % 12 = 2, counted from 0.
    const bool mtt = i >= static_cast<std::size_t>(searches.size());
    QCOMPARE(requests[i].path, mtt ? PURCHASE_SCO_SEARCH_ENDPOINT : PURCHASE_SEARCH_ENDPOINT);
    QCOMPARE(QString::fromStdString(requests[i].query_value("search").value_or("")),
             searches[static_cast<int>(i % searches.size())]);
  }
  QCOMPARE(log.lines_containing("Searching ").size(), requests.size());
  QCOMPARE(log.lines_containing("Page returned no records").size(), requests.size());
}

void TestInvoiceService::one_month_range_makes_the_same_requests_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("to");
  QTest::newRow("a whole month") << "01/03/2026"
                                 << "31/03/2026";
  QTest::newRow("part of a month") << "05/03/2026"
                                   << "20/03/2026";
  QTest::newRow("one day") << "31/01/2026"
                           << "31/01/2026";
  // A range that runs backwards has no months to go through, so it goes to the portal in one piece
  // with both dates untouched, and the portal decides what it means.
  QTest::newRow("start after end, sent as chosen") << "20/04/2026"
                                                   << "10/02/2026";
  // The first date lacks its leading zeros. Although the two dates would span two months, the
  // filter is not split and the text is sent as it was typed.
  QTest::newRow("dates not in day/month/year form, sent as typed") << "1/3/2026"
                                                                   << "30/04/2026";
}

// Exactly the requests, with the same parameters, that one search over the filter makes (the
// first page of each source before any second page).
void TestInvoiceService::one_month_range_makes_the_same_requests() {
  QFETCH(QString, from);
  QFETCH(QString, to);
  const InvoiceSearchFilter filter{from.toStdString(), to.toStdString(), std::nullopt};
  Portal portal(half_year(150, 40));
  LogTail log;
  const InvoiceList result = portal.search_all(filter, nullptr, 15);
  Portal reference(half_year(150, 40));
  const InvoiceList whole =
      run_on_loop<InvoiceList>([&]() { return one_search(reference.service, filter, 15); });
  // Both lists are sorted because the orders differ by design: search_all asks for the first page
  // of both sources before any second page, while one_search finishes the regular source first.
  // The invoices themselves are compared in order.
  QCOMPARE(sorted(targets_of(portal.server.requests())), sorted(targets_of(reference.server.requests())));
  QCOMPARE(identities(result), identities(whole));
  for (const auto& request : portal.server.requests())
    QCOMPARE(request.query_value("search"), std::optional<std::string>(filter.to_search_param()));
  // The "Searching " line is written when a range is split into months, so its absence shows that
  // the filter took the one-piece path.
  QVERIFY(log.lines_containing("Searching ").empty());
}

void TestInvoiceService::failing_month_fails_the_whole_search_data() {
  QTest::addColumn<int>("failing_request");  // of R1 R2 R3 P1 P2 P3, the months of each source
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");
  // The index counts from 0 over the order given above: 1 is R2, the regular source's second
  // month, and 5 is P3, the POS source's last.
  QTest::newRow("second month of the regular source") << 1 << 403 << "Yêu cầu bị từ chối (403).";
  QTest::newRow("last month of the POS source")
      << 5 << 401 << "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.";
  // An error answer with a JSON body is no empty month: read as one, it would drop the month.
  QTest::newRow("second month answered 400") << 1 << 400 << "Yêu cầu tới TCT thất bại (HTTP 400).";
  QTest::newRow("third month answered 404") << 2 << 404 << "Yêu cầu tới TCT thất bại (HTTP 404).";
  QTest::newRow("first POS month answered 422") << 3 << 422 << "Yêu cầu tới TCT thất bại (HTTP 422).";
}

void TestInvoiceService::failing_month_fails_the_whole_search() {
  QFETCH(int, failing_request);
  QFETCH(int, status);
  QFETCH(QString, message);
  Portal portal;
  // The first month brings two records; the months after it up to the failing one hold none.
  const Json two = Json::array({record("1", "2026-02-20T01:00:00Z"), record("2", "2026-02-21T01:00:00Z")});
  // Good answers are queued for the requests before the failing one, then the failure itself. For
  // index 5 that is one page with records, four empty ones and the 401, six requests in all. The
  // two records of the first month must not come back as a partial result.
  portal.server.enqueue(FakeResponse::json(page(two, 2, std::nullopt)));
  for (int i = 1; i < failing_request; ++i)
    portal.server.enqueue(FakeResponse::json(page(Json::array(), 0, std::nullopt)));
  portal.server.enqueue(FakeResponse::json(R"({"message": "no"})", status));
  Progress progress;
  const std::string failure = failure_of([&] {
    portal.search_all({"10/02/2026", "20/04/2026", std::nullopt}, &progress);
  });
  QCOMPARE(QString::fromStdString(failure), message);
  QVERIFY(progress.empty());  // it failed among the first pages, before every total was known
  QCOMPARE(portal.server.request_count(), static_cast<std::size_t>(failing_request + 1));  // nothing after it
}

// Done counts the records received, total the totals announced by every month of every
// source, all known before the first report; a record that the February month brought from March's first
// moment is left to March, yet counted as received.
void TestInvoiceService::progress_covers_every_month() {
  Portal portal;
  const std::string march_first = "2026-02-28T17:00:00Z";  // 01/03/2026 00:00:00 in Vietnam
  // F1 was issued half a second before midnight in Vietnam and stays in February. F2 and M1 were
  // both issued at the first moment of March, which the February piece includes as its upper
  // bound.
  const Json february = Json::array({record("F1", "2026-02-28T16:59:59.5Z"), record("F2", march_first)});
  const Json march = Json::array({record("M1", march_first), record("M2", "2026-03-10T01:00:00Z"),
                                  record("M3", "2026-03-31T16:59:59Z")});
  portal.server.enqueue(FakeResponse::json(page(february, 2, std::nullopt)));       // regular, February
  portal.server.enqueue(FakeResponse::json(page(march, 3, std::nullopt)));          // regular, March
  portal.server.enqueue(FakeResponse::json(page(Json::array(), 0, std::nullopt)));  // regular, April
  portal.server.enqueue(FakeResponse::json(page(Json::array({record("P1", "2026-02-15T01:00:00Z")}), 1, "")));
  portal.server.enqueue(FakeResponse::json(page(
      Json::array({record("P2", "2026-03-02T01:00:00Z"), record("P3", "2026-03-03T01:00:00Z")}), 4, "n")));
  portal.server.enqueue(FakeResponse::json(page(Json::array({record("P6", "2026-04-20T16:59:59Z")}), 1, "")));
  // The second page of the POS source's March, after every first page.
  portal.server.enqueue(FakeResponse::json(page(
      Json::array({record("P4", "2026-03-04T01:00:00Z"), record("P5", "2026-03-05T01:00:00Z")}), 4, "m")));
  Progress progress;
  // The announced totals are 2 + 3 + 0 regular and 1 + 4 + 1 POS, 11 together. The six first pages
  // bring 2 + 3 + 0 + 1 + 2 + 1 = 9, and the remaining POS page brings the last two. The result
  // has 10 records, one fewer than the count, because F2 is left out.
  const InvoiceList result = portal.search_all({"10/02/2026", "20/04/2026", std::nullopt}, &progress);
  QCOMPARE(progress, (Progress{{9, 11}, {11, 11}}));
  QCOMPARE(portal.server.request_count(), 7u);
  QCOMPARE(numbers_of(result),
           (std::vector<std::string>{"P6", "M3", "M2", "P5", "P4", "P3", "P2", "M1", "F1", "P1"}));
}

// Over months and both sources, with many pages: every report has the one whole total, and
// the records received only grow.
void TestInvoiceService::progress_never_goes_back() {
  Portal portal(half_year(300, 80), 0.001);
  Progress progress;
  const InvoiceList result = portal.search_all({"10/01/2026", "20/05/2026", std::nullopt}, &progress, 15);
  QVERIFY(progress.size() > 10u);
  const int total = progress.front().second;
  // The total may exceed the number of invoices returned, because a record on a month boundary is
  // announced by both neighbouring months but kept once.
  QVERIFY(static_cast<std::size_t>(total) >= result.size());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    QCOMPARE(progress[i].second, total);
    // Strictly greater, so a report that repeats the previous count fails too. With a constant
    // total, a progress bar driven by these pairs can only move forward, and the final check makes
    // sure that it reaches its end.
    if (i > 0) QVERIFY(progress[i].first > progress[i - 1].first);
  }
  QCOMPARE(progress.back().first, total);
}

// The session expires part-way through a search over three months; after a new login the
// same search asks again only for the months and sources not yet fetched whole, and gives
// the whole result.
void TestInvoiceService::search_cut_by_an_expired_session_takes_up_its_whole_months() {
  const InvoiceSearchFilter range{"10/02/2026", "20/04/2026", std::nullopt};
  Portal reference(half_year(150, 40));
  const InvoiceList whole = reference.search_all(range);
  // The full cost of the search, measured on an uninterrupted run. It is what the resumed search
  // has to stay below and what the later, fresh search has to match.
  const std::size_t all_requests = reference.server.request_count();

  Portal portal(half_year(150, 40));
  // The six first pages, in which each POS month (a few records) arrives whole, then one more
  // page of the regular source.
  portal.data.expire_token_after(7);
  const std::string failure = failure_of([&] { portal.search_all(range); });
  QCOMPARE(QString::fromStdString(failure), QString("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  const std::size_t first_run = portal.server.request_count();
  // Seven answered requests and the eighth, which met the expired session. It is not repeated, and
  // nothing is sent after it.
  QCOMPARE(first_run, 8u);

  // Plays the part of the new login: the portal accepts requests again, with a limit too high to
  // be met here. The log is opened after this, so it holds the lines of the later searches and not
  // those of the first one.
  portal.data.expire_token_after(1000);
  LogTail log;
  const InvoiceList resumed = portal.search_all(range);
  QCOMPARE(identities(resumed), identities(whole));
  const auto requests = portal.server.requests();
  // The server's record covers both runs, so the first eight requests are cut off. What remains
  // must be regular searches only, since the POS months were already complete when the session
  // ended.
  std::vector<RecordedRequest> second_run(requests.begin() + static_cast<std::ptrdiff_t>(first_run),
                                          requests.end());
  for (const auto& request : second_run) QCOMPARE(request.path, PURCHASE_SEARCH_ENDPOINT);
  QVERIFY(second_run.size() < all_requests);
  QCOMPARE(log.lines_containing("Taking up an interrupted search: ").size(), 1u);

  // Taken up once: the next search asks for everything again.
  const std::size_t before = portal.server.request_count();
  QCOMPARE(identities(portal.search_all(range)), identities(whole));
  QCOMPARE(portal.server.request_count() - before, all_requests);
}

// An empty list is a normal success with nothing fetched and nothing skipped. The progress
// callback is not called, so a caller that waits for a final report would wait in vain.
void TestInvoiceService::empty_detail_batch_sends_nothing() {
  Portal portal;
  Progress progress;
  const DetailBatch batch = portal.details({}, InvoiceType::PURCHASE, &progress);
  QVERIFY(batch.first.empty());
  QCOMPARE(batch.second, 0);
  QVERIFY(progress.empty());
  QCOMPARE(portal.server.request_count(), 0u);
}

void TestInvoiceService::details_keep_input_order_and_skip_failures() {
  Portal portal(sizes(30, 10));
  InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 9);
  const InvoiceList pos = portal.list_invoices(InvoiceType::PURCHASE, true, 3);
  // The inputs become four regular records (0 to 3), three POS records (4 to 6) and five regular
  // ones (7 to 11). Inputs 2 and 6 are therefore regular record 2 and POS record 2, the two whose
  // answers are overridden below.
  inputs.insert(inputs.begin() + 4, pos.begin(), pos.end());  // regular and POS mixed
  // Input 2: a line whose tchat is 1.5. Input 7: an answer that is not JSON.
  Json broken = portal.data.detail_record(InvoiceType::PURCHASE, false, 2);
  broken["hdhhdvu"][0]["tchat"] = 1.5;
  portal.data.override_detail(portal.data.list_records(InvoiceType::PURCHASE, false)[2],
                              FakeResponse::json(broken.dump()));
  portal.data.override_detail(portal.data.list_records(InvoiceType::PURCHASE, true)[2],
                              FakeResponse::text("<html>Lỗi hệ thống</html>", 200));
  QVERIFY(inputs[2]->is_mtt == false && inputs[6]->is_mtt == true);
  LogTail log;
  Progress progress;
  const DetailBatch batch = portal.details(inputs, InvoiceType::PURCHASE, &progress);

  QCOMPARE(batch.second, 2);
  InvoiceList expected = inputs;
  // The later position is removed first. Erasing position 2 before it would move input 6 to
  // position 5, and the wrong record would go.
  expected.erase(expected.begin() + 6);
  expected.erase(expected.begin() + 2);
  QCOMPARE(batch.first.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QCOMPARE(batch.first[i]->shdon, expected[i]->shdon);
    QCOMPARE(batch.first[i]->nbmst, expected[i]->nbmst);
    QCOMPARE(batch.first[i]->is_mtt, expected[i]->is_mtt);
    QVERIFY(batch.first[i]->hdhhdvu && !batch.first[i]->hdhhdvu->empty());
  }
  Progress counts;
  // Skipped invoices count as done too: the reports run from 1 to 12 of 12 although only ten
  // details arrive. This is what lets the progress reach its total in a batch with failures.
  for (int done = 1; done <= 12; ++done) counts.emplace_back(done, 12);
  QCOMPARE(progress, counts);

  // Sent in input order, each to its own source's endpoint.
  std::vector<std::string> expected_queries;
  for (const auto& input : inputs) expected_queries.push_back(logged_query(*input));
  QCOMPARE(sent_detail_queries(log), expected_queries);
  const auto requests = portal.server.requests();
  QCOMPARE(requests.size(), 12u);
  for (const auto& request : requests) {
    // Each request is matched to its input by its fields, because the order of arrival is not
    // fixed when several are under way. The matched input then tells which of the two endpoints is
    // right.
    const auto input = std::find_if(inputs.begin(), inputs.end(), [&](const InvoicePtr& invoice) {
      return request.query_value("nbmst") == invoice->nbmst &&
             request.query_value("khhdon") == invoice->khhdon &&
             request.query_value("shdon") == invoice->shdon;
    });
    QVERIFY(input != inputs.end());
    QCOMPARE(request.path, (*input)->is_mtt ? INVOICE_SCO_DETAIL_ENDPOINT : INVOICE_DETAIL_ENDPOINT);
  }
  for (const std::size_t failed : {2u, 6u}) {
    const std::string line = "Failed to fetch detail for invoice shdon=" + *inputs[failed]->shdon +
                             " khhdon=" + *inputs[failed]->khhdon + "; skipping.";
    QCOMPARE(log.lines_containing(line).size(), 1u);
  }
  // The log names the exact field and the value that was refused. The 1.5 is not rounded or cut to
  // a whole number; a single such line makes the whole detail fail and the invoice is skipped.
  QVERIFY(log.text().find("hdhhdvu[0].tchat: expected a whole number, got number 1.5") != std::string::npos);
  QVERIFY(log.text().find("parse_error") != std::string::npos);
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn mua vào)").size(), 9u);
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn máy tính tiền mua vào)").size(), 3u);
}

void TestInvoiceService::detail_request_carries_the_list_fields() {
  Portal portal;
  // The number fields arrive as JSON numbers here and are expected in the query as plain text,
  // "4281" and "1". The POS record lacks two fields.
  auto regular = std::make_shared<Invoice>(Invoice::from_json(
      Json::parse(R"({"nbmst": "0101234567-001", "khhdon": "C26TAA", "shdon": 4281, "khmshdon": 1})")));
  auto pos =
      std::make_shared<Invoice>(Invoice::from_json(Json::parse(R"({"nbmst": "0312345678", "shdon": "77"})")));
  pos->is_mtt = true;
  LogTail log;
  const DetailBatch batch = portal.details({regular, pos}, InvoiceType::SOLD);
  QCOMPARE(batch.second, 2);  // the fake portal knows neither
  const auto requests = portal.server.requests();
  QCOMPARE(requests.size(), 2u);
  QCOMPARE(requests[0].path, INVOICE_DETAIL_ENDPOINT);
  using Items = std::vector<std::pair<std::string, std::string>>;
  QCOMPARE(requests[0].query_items(),
           (Items{{"nbmst", "0101234567-001"}, {"khhdon", "C26TAA"}, {"shdon", "4281"}, {"khmshdon", "1"}}));
  QCOMPARE(requests[1].path, INVOICE_SCO_DETAIL_ENDPOINT);
  // A missing field keeps its name with an empty value instead of being dropped, so the four
  // parameters are always there in the same order. The type SOLD changes the action text in the
  // log but not the path: these are the same two endpoints that the purchase tests expect.
  QCOMPARE(requests[1].query, std::string("nbmst=0312345678&khhdon=&shdon=77&khmshdon="));
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn bán ra)").size(), 1u);
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn máy tính tiền bán ra)").size(), 1u);
}

void TestInvoiceService::detail_is_a_new_record() {
  Portal portal;
  const InvoicePtr listed = portal.list_invoices(InvoiceType::SOLD, true, 1).front();
  // The list record goes in as shared data that others may hold, so the service must answer with a
  // separate object. The POS flag has to be carried over to it, since a later request for the same
  // invoice depends on it.
  const InvoicePtr detail =
      run_on_loop<InvoicePtr>([&]() { return portal.service.get_detail(listed, InvoiceType::SOLD); });
  QVERIFY(detail.get() != listed.get());
  QCOMPARE(detail->shdon, listed->shdon);
  QVERIFY(detail->is_mtt);
  QVERIFY(!listed->hdhhdvu);  // the list record is left as it was
  QVERIFY(detail->hdhhdvu && !detail->hdhhdvu->empty());
  QVERIFY(detail->hdhhdvu->front().ttkhac);
}

void TestInvoiceService::outstanding_details_are_capped_data() {
  QTest::addColumn<int>("max_concurrency");
  QTest::newRow("three") << 3;
  QTest::newRow("five, the default") << DETAIL_FETCH_CONCURRENCY;
}

void TestInvoiceService::outstanding_details_are_capped() {
  QFETCH(int, max_concurrency);
  // With starts 0.05 s apart and answers after 0.3 s, the fifth request starts at about 0.20 s,
  // before the first answer is back. Five are then open together, so an exact comparison with the
  // cap is possible.
  const double spacing = 0.05;
  Portal portal(sizes(20, 0), spacing);
  portal.data.set_answer_delay(0.3);
  const InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 12);
  const auto begin = std::chrono::steady_clock::now();
  const DetailBatch batch = portal.details(inputs, InvoiceType::PURCHASE, nullptr, max_concurrency);
  QCOMPARE(batch.first.size(), 12u);
  QCOMPARE(batch.second, 0);
  // Answers take far longer than the spacing, so the cap is reached and never passed.
  QCOMPARE(portal.server.max_in_flight(), max_concurrency);
  // The permits overlap waiting, never the spacing of starts.
  auto requests = portal.server.requests();
  // The bound for request k is only meaningful when k counts by time of arrival, so the requests
  // are put in that order first. The last of the twelve may come no earlier than 11 * 0.05 - 0.002
  // = 0.548 s.
  std::sort(requests.begin(), requests.end(),
            [](const auto& a, const auto& b) { return a.arrived < b.arrived; });
  for (std::size_t k = 0; k < requests.size(); ++k) {
    const double since_begin = std::chrono::duration<double>(requests[k].arrived - begin).count();
    QVERIFY2(since_begin >= k * spacing - _SLACK,
             qPrintable(QString("request %1 arrived %2 s after the start").arg(k).arg(since_begin)));
  }
}

// The batch's state lives in its frame; a failure must not leave fetches running on it.
void TestInvoiceService::failing_progress_callback_fails_after_every_fetch_ends() {
  Portal portal(sizes(20, 0), 0.01);
  portal.data.set_answer_delay(0.1);
  const InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 6);
  // The counter is shared with the callback, so it stays valid for as long as any copy of the
  // callback exists.
  auto calls = std::make_shared<std::atomic<int>>(0);
  const std::string failure = failure_of([&] {
    run_on_loop<DetailBatch>([&]() {
      return portal.service.get_details_for_all(inputs, InvoiceType::PURCHASE, [calls](int, int) {
        // Only the first report throws. The remaining fetches go on to completion and report as
        // well, which gives six calls, and only then does the first error leave the batch with its
        // own text.
        if (++*calls == 1) throw ValueError("progress broke");
      });
    });
  });
  QCOMPARE(failure, std::string("progress broke"));
  QCOMPARE(calls->load(), 6);  // every fetch ended and reported before the batch failed
  QCOMPARE(portal.server.requests().size(), 6u);
}

void TestInvoiceService::expired_session_stops_the_batch_data() {
  QTest::addColumn<double>("spacing");
  QTest::addColumn<int>("concurrency");
  QTest::addColumn<int>("most_sent");
  // Answers outrun the pacing: when the 401 arrives, every other permit holder is still
  // waiting for its turn, and none of them may send.
  QTest::newRow("waiting at the pacing") << 0.05 << 5 << 11;
  // Ten requests are answered. With three permits, the one that first meets the 401 may have two
  // others already sent, so at most 10 + 3 = 13 go out. In the row above the other permit holders
  // have not sent yet, which leaves 10 + 1 = 11.
  QTest::newRow("under way together") << _SPACING << 3 << 13;
}

void TestInvoiceService::expired_session_stops_the_batch() {
  QFETCH(double, spacing);
  QFETCH(int, concurrency);
  QFETCH(int, most_sent);
  Portal portal(sizes(40, 10), spacing);
  portal.data.expire_token_after(10);
  const InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 30);
  LogTail log;
  Progress progress;
  // The ten details that did arrive are not returned. The failure reports 30 - 10 = 20 as missing,
  // whatever number of requests met the 401, because invoices that were never asked for count as
  // missing too.
  const std::optional<MissingDetails> missing =
      missing_of([&] { portal.details(inputs, InvoiceType::PURCHASE, &progress, concurrency); });
  // Ten answered; at most the fetches already under way meet the 401 too, the rest are never sent.
  const int sent = static_cast<int>(portal.server.request_count());
  QVERIFY2(sent >= 11 && sent <= most_sent, qPrintable(QString::number(sent)));
  QVERIFY(missing);
  QCOMPARE(missing->missing, 20);
  QCOMPARE(missing->total, 30);
  QVERIFY(!missing->kept);  // no store: the next run asks for every detail again
  // The first few missing by series and number, in input order.
  QCOMPARE(missing->first.size(), 5u);
  for (const auto& [series, number] : missing->first) {
    const bool among_inputs = std::any_of(inputs.begin(), inputs.end(), [&](const InvoicePtr& input) {
      return input->khhdon == series && input->shdon == number;
    });
    QVERIFY2(among_inputs, (series + " " + number).c_str());
  }
  // Every input still counts once in the progress.
  QCOMPARE(progress.size(), 30u);
  QCOMPARE(progress.back(), (std::pair<int, int>{30, 30}));
  // The expired session is one event for the whole batch: it is logged once, and the invoices it
  // affected are not also reported one by one as skipped.
  QVERIFY(log.lines_containing("; skipping.").empty());
  QCOMPARE(log.lines_containing("The portal no longer accepts the session").size(), 1u);
}

void TestInvoiceService::expired_session_fails_with_its_kind() {
  Portal portal;
  // With a limit of 0 the very first request is answered with a 401, so all five invoices are
  // missing.
  portal.data.expire_token_after(0);
  const InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 5);
  std::optional<TaskFailure> failure;
  QObject context;
  // Submitted directly instead of through the Portal helper, to see the TaskFailure in the form in
  // which a caller's failure handler receives it. The handlers are tied to the context object,
  // which has to be alive when the failure is delivered.
  AsyncRunner::instance().submit<DetailBatch>(
      [&] { return portal.service.get_details_for_all(inputs, InvoiceType::PURCHASE); }, &context, nullptr,
      [&](const TaskFailure& failed) { failure = failed; });
  // The failure arrives through the event loop, which QTRY_VERIFY keeps running while it waits; a
  // plain QVERIFY would look before anything had been delivered.
  QTRY_VERIFY(failure);
  QVERIFY(failure->session_expired());
  QCOMPARE(failure->status_code, std::optional<int>(401));
  // The error keeps what is missing for the window to tell.
  const auto missing = error_of<DetailsMissingError>(*failure);
  QVERIFY(missing);
  QCOMPARE(missing->details.missing, 5);
  QCOMPARE(missing->details.total, 5);
}

void TestInvoiceService::detail_answered_with_a_client_error_is_skipped_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("body");
  QTest::newRow("404 with a JSON body") << 404 << R"({})";
  QTest::newRow("400 with a JSON body") << 400 << R"({"message": "Tham số không hợp lệ"})";
  // The body is a readable record with an empty list of lines. If the status were ignored, it
  // would pass for a detail of an invoice that has no lines.
  QTest::newRow("410 with a record") << 410 << R"({"shdon": "1", "hdhhdvu": []})";
}

// Never a detail without lines: the record is skipped and counted, its status in the log.
void TestInvoiceService::detail_answered_with_a_client_error_is_skipped() {
  QFETCH(int, status);
  QFETCH(QString, body);
  Portal portal(sizes(5, 0));
  const InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 3);
  portal.data.override_detail(portal.data.list_records(InvoiceType::PURCHASE, false)[1],
                              FakeResponse::json(body.toStdString(), status));
  LogTail log;
  const DetailBatch batch = portal.details(inputs, InvoiceType::PURCHASE);
  QCOMPARE(batch.second, 1);
  // The inputs on either side of the failed one are delivered in their order, so one refused
  // invoice neither stops the batch nor leaves a gap in the list.
  QCOMPARE(numbers_of(batch.first), (std::vector<std::string>{*inputs[0]->shdon, *inputs[2]->shdon}));
  QCOMPARE(portal.server.request_count(), 3u);  // not retried
  const std::string line = "Failed to fetch detail for invoice shdon=" + *inputs[1]->shdon +
                           " khhdon=" + *inputs[1]->khhdon + "; skipping.";
  QCOMPARE(log.lines_containing(line).size(), 1u);
  QCOMPARE(log.lines_containing("(HTTP " + std::to_string(status) + ")").size(), 1u);
}

// The guiless main creates a QCoreApplication, which gives the event loop that the tests need
// without a display. The class with Q_OBJECT is defined in this source file, so its generated moc
// code has to be included here, after the class.
QTEST_GUILESS_MAIN(TestInvoiceService)
#include "tst_invoice_service.moc"
