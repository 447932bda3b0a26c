#include <atomic>
#include <QTest>
#include <algorithm>
#include <chrono>

#include "app/infrastructure/errors.h"
#include "app/services/invoice_service.h"
#include "app/utils/dates.h"
#include "support/fake_invoice_data.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Json = nlohmann::ordered_json;
using Progress = std::vector<std::pair<int, int>>;

namespace {

const double _SPACING = 0.01;
const double _SLACK = 0.002;  // timer and clock granularity
const InvoiceSearchFilter _FIRST_HALF_2026{"01/01/2026", "30/06/2026", std::nullopt};

FakeInvoiceDataSettings sizes(int regular, int pos) {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = settings.sold_regular = regular;
  settings.purchase_pos = settings.sold_pos = pos;
  return settings;
}

// The fake portal with its data, and the service on a client paced with short delays.
struct Portal {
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

  InvoiceList search_all(const InvoiceSearchFilter& filter, Progress* progress = nullptr,
                         int page_size = 15) {
    return run_on_loop<InvoiceList>([&]() {
      ProgressCallback on_progress;
      if (progress) on_progress = [progress](int done, int total) { progress->emplace_back(done, total); };
      return service.search_all(filter, page_size, on_progress);
    });
  }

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
    InvoiceList invoices;
    for (const auto& json : data.list_records(type, mtt)) {
      if (invoices.size() == count) break;
      invoices.push_back(std::make_shared<Invoice>(Invoice::from_json(json)));
      invoices.back()->is_mtt = mtt;
    }
    return invoices;
  }
};

std::string failure_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const TaskFailed& error) {
    return error.what();
  }
  return "no failure";
}

std::string page(const Json& datas, std::optional<long long> total, std::optional<std::string> state) {
  Json json;
  json["datas"] = datas;
  if (total) json["total"] = *total;
  if (state) json["state"] = *state;
  return json.dump();
}

Json record(const std::string& shdon, const std::optional<std::string>& tdlap) {
  Json json{{"nbmst", "0101234567"}, {"khhdon", "C26TAA"}, {"shdon", shdon}, {"khmshdon", "1"}};
  if (tdlap) json["tdlap"] = *tdlap;
  return json;
}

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
    const auto from = line.find("params=") + 7;
    queries.push_back(line.substr(from, line.find(" headers=") - from));
  }
  return queries;
}

std::string logged_query(const Invoice& invoice) {
  Json params;
  for (const auto& [name, value] : {std::pair{"nbmst", invoice.nbmst}, std::pair{"khhdon", invoice.khhdon},
                                    std::pair{"shdon", invoice.shdon}, std::pair{"khmshdon", invoice.khmshdon}}) {
    params[name] = value ? Json(*value) : Json(nullptr);
  }
  return params.dump();
}

}  // namespace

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
  // Details.
  void empty_detail_batch_sends_nothing();
  void details_keep_input_order_and_skip_failures();
  void detail_request_carries_the_list_fields();
  void detail_is_a_new_unchecked_record();
  void outstanding_details_are_capped_data();
  void outstanding_details_are_capped();
  void failing_progress_callback_fails_after_every_fetch_ends();
  void expired_login_skips_every_detail();
};

void TestInvoiceService::search_pages_both_sources_and_sorts_newest_first() {
  Portal portal(sizes(40, 10));
  LogTail log;
  Progress progress;
  const auto begin = std::chrono::steady_clock::now();
  const InvoiceList result = portal.search_all(_FIRST_HALF_2026, &progress);

  QCOMPARE(result.size(), 50u);
  QCOMPARE(progress, (Progress{{15, 40}, {30, 40}, {40, 40}, {50, 50}}));
  const auto requests = portal.server.requests();
  QCOMPARE(paths_of(requests),
           (std::vector<std::string>{PURCHASE_SEARCH_ENDPOINT, PURCHASE_SEARCH_ENDPOINT,
                                     PURCHASE_SEARCH_ENDPOINT, PURCHASE_SCO_SEARCH_ENDPOINT}));
  QVERIFY(!requests[0].query_value("state"));
  QVERIFY(!requests[3].query_value("state"));
  const auto second = requests[1].query_items();
  QCOMPARE(second.size(), 4u);
  QCOMPARE(second[0].first, std::string("sort"));
  QCOMPARE(second[0].second, std::string("tdlap:desc"));
  QCOMPARE(second[1], (std::pair<std::string, std::string>{"size", "15"}));
  QCOMPARE(second[2], (std::pair<std::string, std::string>{"search", _FIRST_HALF_2026.to_search_param()}));
  QCOMPARE(second[3].first, std::string("state"));
  QVERIFY(!second[3].second.empty());
  QVERIFY(requests[2].query_value("state") != requests[1].query_value("state"));
  verify_arrivals_spaced(requests, begin);
  QCOMPARE(portal.server.max_in_flight(), 1);  // pages are requested one after another

  int pos_records = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i]->is_mtt) ++pos_records;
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
  Portal portal(sizes(3, 2));
  LogTail log;
  InvoiceSearchFilter filter = _FIRST_HALF_2026;
  filter.invoice_type = static_cast<InvoiceType>(type);
  QCOMPARE(portal.search_all(filter).size(), 5u);
  QCOMPARE(paths_of(portal.server.requests()),
           (std::vector<std::string>{regular_path.toStdString(), pos_path.toStdString()}));
  QCOMPARE(log.lines_containing(regular_action.toStdString()).size(), 1u);
  QCOMPARE(log.lines_containing(pos_action.toStdString()).size(), 1u);
}

void TestInvoiceService::status_and_page_size_reach_the_portal() {
  Portal portal(sizes(120, 30));
  long long expected = 0;
  for (const bool mtt : {false, true}) {
    for (const auto& json : portal.data.list_records(InvoiceType::PURCHASE, mtt)) {
      if (json.at("ttxly") == 5 || json.at("ttxly") == "5") ++expected;
    }
  }
  InvoiceSearchFilter filter = _FIRST_HALF_2026;
  filter.status.emplace("5");
  const InvoiceList result = portal.search_all(filter, nullptr, 50);
  QCOMPARE(static_cast<long long>(result.size()), expected);
  for (const auto& invoice : result) QCOMPARE(invoice->ttxly_label(), std::string("Tổng cục thuế đã nhận"));
  const auto requests = portal.server.requests();
  QVERIFY(requests.size() >= 3);  // more than one page of the regular source
  for (const auto& request : requests) {
    QCOMPARE(request.query_value("size"), std::optional<std::string>("50"));
    QVERIFY(request.query_value("search")->ends_with(";ttxly==5"));
  }
}

// Days are Vietnam days: the data holds invoices issued before 07:00 in UTC+7, whose UTC
// timestamp falls on the day before.
void TestInvoiceService::date_range_reaches_the_portal() {
  Portal portal(sizes(300, 60));
  const auto first = std::chrono::year{2026} / 3 / 1, last = std::chrono::year{2026} / 3 / 31;
  long long expected = 0;
  for (const bool mtt : {false, true}) {
    for (const auto& json : portal.data.list_records(InvoiceType::PURCHASE, mtt)) {
      const Date day = parse_api_date_to_vn(json.at("tdlap").get<std::string>());
      if (day >= first && day <= last) ++expected;
    }
  }
  QVERIFY(expected > 15);
  const InvoiceList result =
      portal.search_all({format_date(first), format_date(last), std::nullopt}, nullptr, 50);
  QCOMPARE(static_cast<long long>(result.size()), expected);
  for (const auto& invoice : result) {
    const Date day = parse_api_date_to_vn(*invoice->tdlap);
    QVERIFY(day >= first && day <= last);
  }
}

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
  portal.server.enqueue(FakeResponse::json(page(two, 5, std::nullopt)));
  portal.server.enqueue(FakeResponse::json(page(Json::array({record("9", "2026-03-03T01:00:00Z")}), 1, "x")));
  Progress progress;
  const InvoiceList result = portal.search_all(_FIRST_HALF_2026, &progress);
  QCOMPARE(numbers_of(result), (std::vector<std::string>{"9", "2", "1"}));
  QCOMPARE(progress, (Progress{{2, 5}, {3, 6}}));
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
  portal.server.enqueue(FakeResponse::json(page(two, 2, "next")));
  portal.server.enqueue(FakeResponse::json(page(Json::array({record("9", std::nullopt)}), 1, "more")));
  QCOMPARE(portal.search_all(_FIRST_HALF_2026).size(), 3u);
  const auto requests = portal.server.requests();
  QCOMPARE(requests.size(), 2u);
  QCOMPARE(requests[1].path, PURCHASE_SCO_SEARCH_ENDPOINT);
}

void TestInvoiceService::first_page_without_total_keeps_its_records() {
  Portal portal;
  const Json one = Json::array({record("1", "2026-03-01T01:00:00Z")});
  portal.server.enqueue(FakeResponse::json(page(one, std::nullopt, "next")));
  portal.server.enqueue(FakeResponse::json(page(Json::array(), 0, std::nullopt)));
  Progress progress;
  QCOMPARE(portal.search_all(_FIRST_HALF_2026, &progress).size(), 1u);
  QCOMPARE(progress, (Progress{{1, 0}}));
  QCOMPARE(portal.server.request_count(), 2u);
}

void TestInvoiceService::sort_is_stable_with_unreadable_dates_last() {
  Portal portal;
  const std::string same = "2026-03-01T01:00:00Z";
  const Json regular = Json::array({record("A", same), record("B", std::nullopt), record("C", "01/03/2026"),
                                    record("D", "2026-02-28T17:59:00Z"), record("E", "")});
  const Json pos = Json::array({record("F", "2026-03-01T08:00:00+07:00"), record("G", "2026-03-02T00:00:00Z"),
                                record("H", std::nullopt)});
  portal.server.enqueue(FakeResponse::json(page(regular, 5, std::nullopt)));
  portal.server.enqueue(FakeResponse::json(page(pos, 3, std::nullopt)));
  const InvoiceList result = portal.search_all(_FIRST_HALF_2026);
  // F is the same moment as A, written in UTC+7: the regular record comes first.
  QCOMPARE(numbers_of(result), (std::vector<std::string>{"G", "A", "F", "D", "B", "C", "E", "H"}));
  QCOMPARE(result[2]->is_mtt, true);
  QCOMPARE(result[1]->is_mtt, false);
}

void TestInvoiceService::bad_first_page_fails_the_search_data() {
  QTest::addColumn<QString>("body");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");  // the start of the failure text
  QTest::newRow("datas null")
      << R"({"datas": null, "total": 3})" << 200
      << "InvoiceSearchResponse could not be read: datas: expected a list of objects, got null";
  QTest::newRow("state not text")
      << R"({"datas": [{"shdon": "1"}], "total": 3, "state": 7})" << 200
      << "InvoiceSearchResponse could not be read: state: expected text, got number 7";
  QTest::newRow("record with tdlap as a number")
      << R"({"datas": [{"shdon": "1", "tdlap": 20260301}], "total": 1})" << 200
      << "InvoiceSearchResponse could not be read: datas[0].tdlap: expected "
         "text, got number 20260301";
  QTest::newRow("body not JSON") << "<html>Bảo trì hệ thống</html>" << 200
                                 << "[json.exception.parse_error.101]";
  QTest::newRow("not found page") << "Not Found" << 404 << "[json.exception.parse_error.101]";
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
  const QString failure = QString::fromStdString(failure_of([&] { portal.search_all(_FIRST_HALF_2026); }));
  QVERIFY2(failure.startsWith(message), qPrintable(failure));
  QCOMPARE(portal.server.request_count(), 1u);  // the POS source is never asked
}

void TestInvoiceService::failing_later_page_fails_the_whole_search() {
  Portal portal(sizes(40, 10));
  portal.data.expire_token_after(1);
  Progress progress;
  const std::string failure = failure_of([&] { portal.search_all(_FIRST_HALF_2026, &progress); });
  QCOMPARE(QString::fromStdString(failure), QString("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  QCOMPARE(progress, (Progress{{15, 40}}));
  QCOMPARE(portal.server.request_count(), 2u);
}

void TestInvoiceService::bursts_of_429_and_5xx_are_ridden_out() {
  Portal portal(sizes(20, 5));
  portal.data.add_burst(429, 2);
  portal.data.add_burst(503, 1);
  LogTail log;
  QCOMPARE(portal.search_all(_FIRST_HALF_2026).size(), 25u);
  QCOMPARE(portal.server.request_count(), 6u);  // three pages, the first sent four times
  QCOMPARE(log.lines_containing("Retrying after HTTP 429 (attempt 1/3)").size(), 1u);
  QCOMPARE(log.lines_containing("Retrying after HTTP 429 (attempt 2/3)").size(), 1u);
  QCOMPARE(log.lines_containing("Retrying after HTTP 503 (attempt 3/3)").size(), 1u);
}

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
  for (int done = 1; done <= 12; ++done) counts.emplace_back(done, 12);
  QCOMPARE(progress, counts);

  // Sent in input order, each to its own source's endpoint.
  std::vector<std::string> expected_queries;
  for (const auto& input : inputs) expected_queries.push_back(logged_query(*input));
  QCOMPARE(sent_detail_queries(log), expected_queries);
  const auto requests = portal.server.requests();
  QCOMPARE(requests.size(), 12u);
  for (const auto& request : requests) {
    const auto input = std::find_if(inputs.begin(), inputs.end(), [&](const InvoicePtr& invoice) {
      return request.query_value("nbmst") == invoice->nbmst && request.query_value("khhdon") == invoice->khhdon &&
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
  QVERIFY(log.text().find("hdhhdvu[0].tchat: expected a whole number, got number 1.5") != std::string::npos);
  QVERIFY(log.text().find("parse_error") != std::string::npos);
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn mua vào)").size(), 9u);
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn máy tính tiền mua vào)").size(), 3u);
}

void TestInvoiceService::detail_request_carries_the_list_fields() {
  Portal portal;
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
  QCOMPARE(requests[1].query, std::string("nbmst=0312345678&khhdon=&shdon=77&khmshdon="));
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn bán ra)").size(), 1u);
  QCOMPARE(log.lines_containing("View action: Xem hóa đơn (hóa đơn máy tính tiền bán ra)").size(), 1u);
}

void TestInvoiceService::detail_is_a_new_unchecked_record() {
  Portal portal;
  const InvoicePtr listed = portal.list_invoices(InvoiceType::SOLD, true, 1).front();
  listed->mst_check_status = "NNT đang hoạt động";
  listed->mst_check_risky = true;
  listed->mst_check_failed = true;
  const InvoicePtr detail =
      run_on_loop<InvoicePtr>([&]() { return portal.service.get_detail(listed, InvoiceType::SOLD); });
  QVERIFY(detail.get() != listed.get());
  QCOMPARE(detail->shdon, listed->shdon);
  QVERIFY(detail->is_mtt);
  QVERIFY(!detail->mst_check_status && !detail->mst_check_risky && !detail->mst_check_failed);
  QVERIFY(listed->mst_check_failed);  // the list record is left as it was
  QVERIFY(!listed->hdhhdvu);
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
  auto calls = std::make_shared<std::atomic<int>>(0);
  const std::string failure = failure_of([&] {
    run_on_loop<DetailBatch>([&]() {
      return portal.service.get_details_for_all(inputs, InvoiceType::PURCHASE, [calls](int, int) {
        if (++*calls == 1) throw ValueError("progress broke");
      });
    });
  });
  QCOMPARE(failure, std::string("progress broke"));
  QCOMPARE(calls->load(), 6);  // every fetch ended and reported before the batch failed
  QCOMPARE(portal.server.requests().size(), 6u);
}

void TestInvoiceService::expired_login_skips_every_detail() {
  Portal portal;
  portal.data.expire_token_after(0);
  const InvoiceList inputs = portal.list_invoices(InvoiceType::PURCHASE, false, 5);
  LogTail log;
  Progress progress;
  const DetailBatch batch = portal.details(inputs, InvoiceType::PURCHASE, &progress);
  QVERIFY(batch.first.empty());
  QCOMPARE(batch.second, 5);
  QCOMPARE(progress.size(), 5u);
  QCOMPARE(progress.back(), (std::pair<int, int>{5, 5}));
  QCOMPARE(portal.server.request_count(), 5u);  // 401 is never retried
  QCOMPARE(log.lines_containing("; skipping.").size(), 5u);
  QVERIFY(log.text().find("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.") != std::string::npos);
}

QTEST_GUILESS_MAIN(TestInvoiceService)
#include "tst_invoice_service.moc"
