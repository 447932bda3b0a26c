/*
 * Checks both directions of the invoice search: the query built from a filter and the page read
 * back from the answer. On the way out, dates and an optional status become clauses in a fixed
 * order, after typed status text has been checked. On the way in, a page is read once from parsed
 * JSON and once from the raw answer body, and both readers must give the same result or the same
 * error message. The error texts are compared whole, so a change of wording has to be made here
 * too.
 */
#include <QTest>

#include "app/models/invoice_search.h"
#include "app/utils/errors.h"

using namespace pharnel;
using Json = nlohmann::ordered_json;

namespace {

// Wraps a page as a successful HTTP answer, the input of the reader that works on raw text.
HttpResponse answer(const QString& body) {
  HttpResponse response;
  response.status = 200;
  response.body = body.toStdString();
  return response;
}

}  // namespace

class TestInvoiceSearch : public QObject {
  Q_OBJECT
 private slots:
  void search_text_data();
  void search_text();
  void search_text_up_to_a_midnight();
  void query_params_in_order();
  void typed_status_data();
  void typed_status();
  void reads_page_data();
  void reads_page();
  void refuses_page_data();
  void refuses_page();
};

void TestInvoiceSearch::search_text_data() {
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("has_status");
  QTest::addColumn<QString>("search");
  // Both bounds are inclusive, so the last day runs to 23:59:59.
  const QString august = "tdlap=ge=01/08/2026T00:00:00;tdlap=le=31/08/2026T23:59:59";
  QTest::newRow("no status: two clauses") << "" << false << august;
  // An empty status adds no clause, just like an absent one; otherwise the query would end in a
  // bare `ttxly==`.
  QTest::newRow("empty status: two clauses") << "" << true << august;
  QTest::newRow("status 5") << "5" << true << august + ";ttxly==5";
  // The filter neither trims nor checks the status. Cleaning is the job of
  // status_filter_from_text, which has to run before typed text is put into a filter.
  QTest::newRow("status inserted unchanged") << " 06" << true << august + ";ttxly== 06";
}

void TestInvoiceSearch::search_text_up_to_a_midnight() {
  InvoiceSearchFilter filter{"10/02/2026", "28/02/2026", "5"};
  // Replaces the upper bound taken from the second date: the clause ends at 01/03/2026T00:00:00,
  // and 28/02/2026 does not appear in it. The bound is still inclusive, so an invoice stamped at
  // that exact midnight matches.
  filter.until_midnight_of = "01/03/2026";
  QCOMPARE(QString::fromStdString(filter.to_search_param()),
           QString("tdlap=ge=10/02/2026T00:00:00;tdlap=le=01/03/2026T00:00:00;ttxly==5"));
}

void TestInvoiceSearch::search_text() {
  QFETCH(QString, status);
  QFETCH(bool, has_status);
  QFETCH(QString, search);
  // The invoice type is set to something other than the default to show that it leaves the search
  // text unchanged.
  InvoiceSearchFilter filter{"01/08/2026", "31/08/2026", std::nullopt, InvoiceType::SOLD};
  if (has_status) filter.status = status.toStdString();
  QCOMPARE(QString::fromStdString(filter.to_search_param()), search);
}

void TestInvoiceSearch::query_params_in_order() {
  const InvoiceSearchFilter filter{"01/08/2026", "31/08/2026", "5"};
  const QueryParams expected = {{"sort", "tdlap:desc"}, {"size", "15"}, {"search", filter.to_search_param()}};
  QVERIFY(filter.to_query_params() == expected);
  // Position 1 is the page size, which relies on the order checked above. The argument replaces
  // the default of 15.
  QCOMPARE(filter.to_query_params(50).at(1).second, std::optional<std::string>("50"));
  QVERIFY(InvoiceSearchFilter{}.invoice_type == InvoiceType::PURCHASE);
}

void TestInvoiceSearch::typed_status_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("status");  // "<none>" for no status, "<error>" for a refused text
  QTest::newRow("trimmed") << " 5 "
                           << "5";
  QTest::newRow("leading zero kept") << "06"
                                     << "06";
  // The longest text accepted; one more digit is refused in the last row.
  QTest::newRow("nine digits") << "123456789"
                               << "123456789";
  QTest::newRow("tab and no-break space trimmed") << "\t7\u00A0"
                                                  << "7";
  QTest::newRow("empty") << ""
                         << "<none>";
  QTest::newRow("blank") << "   "
                         << "<none>";
  // Text with a separator would otherwise add a condition of its own to the query.
  QTest::newRow("another clause") << "5;nbmst==0101234567"
                                  << "<error>";
  QTest::newRow("two codes") << "5,6"
                             << "<error>";
  QTest::newRow("inner space") << "5 6"
                               << "<error>";
  QTest::newRow("words") << "tất cả"
                         << "<error>";
  QTest::newRow("negative") << "-1"
                            << "<error>";
  QTest::newRow("plus sign") << "+1"
                             << "<error>";
  // U+0665 is a digit in Unicode but not one of 0 to 9, so a check that accepts any Unicode digit
  // would fail here.
  QTest::newRow("other digits") << "\u0665"
                                << "<error>";
  QTest::newRow("ten digits") << "1234567890"
                              << "<error>";
}

// What the user types becomes a clause only as a short whole number.
void TestInvoiceSearch::typed_status() {
  QFETCH(QString, typed);
  QFETCH(QString, status);
  if (status == "<error>") {
    try {
      // Reaching the next line means that nothing was thrown, which is itself the failure.
      status_filter_from_text(typed.toStdString());
      QFAIL("accepted");
    } catch (const ValueError& error) {
      QCOMPARE(
          QString::fromUtf8(error.what()),
          QString("Trạng thái (ttxly) phải là một số nguyên, không quá 9 chữ số, ví dụ 5. Để trống để lấy "
                  "tất cả."));
    }
    // The check below would call the function again with the same refused text and throw out of
    // the test.
    return;
  }
  const auto checked = status_filter_from_text(typed.toStdString());
  QCOMPARE(QString::fromStdString(checked.value_or("<none>")), status);
}

void TestInvoiceSearch::reads_page_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("records");
  QTest::addColumn<long long>("total");
  QTest::addColumn<QString>("state");  // "<absent>" when absent
  QTest::addColumn<QString>("extra");
  // The two records give `shdon` once as a number and once as text, and both must load. `time` is
  // a known member, so it does not turn up in the extras.
  QTest::newRow("portal page")
      << R"({"datas": [{"shdon": 1}, {"shdon": "2"}], "total": 30, "state": "eyJv", "time": 41})" << 2 << 30LL
      << "eyJv"
      << "{}";
  QTest::newRow("empty object: defaults") << "{}" << 0 << 0LL << "<absent>"
                                          << "{}";
  // Null counts as absent for these two members, but not for `datas` or `total`, which are refused
  // when null.
  QTest::newRow("null state and time")
      << R"({"datas": [], "total": 0, "state": null, "time": null})" << 0 << 0LL << "<absent>"
      << "{}";
  QTest::newRow("total as text") << R"({"total": "30"})" << 0 << 30LL << "<absent>"
                                 << "{}";
  // A float is accepted when it has no fraction: 30.0 reads as 30, while 1.5 is refused in the
  // other table.
  QTest::newRow("total as integral float") << R"({"total": 30.0})" << 0 << 30LL << "<absent>"
                                           << "{}";
  // Unknown members keep their order and even a null value, so the dumped text can be compared
  // directly.
  QTest::newRow("undeclared members kept")
      << R"({"datas": [], "total": 0, "page": 1, "more": null})" << 0 << 0LL << "<absent>"
      << R"({"page":1,"more":null})";
}

void TestInvoiceSearch::reads_page() {
  QFETCH(QString, page);
  QFETCH(int, records);
  QFETCH(long long, total);
  QFETCH(QString, state);
  QFETCH(QString, extra);
  // Read from parsed JSON, and from the answer's text record by record: the same page.
  for (const auto& response : {InvoiceSearchResponse::from_json(Json::parse(page.toStdString())),
                               InvoiceSearchResponse::from_answer(answer(page))}) {
    QCOMPARE(static_cast<int>(response.datas.size()), records);
    QCOMPARE(response.total, total);
    QCOMPARE(QString::fromStdString(response.state.value_or("<absent>")), state);
    QCOMPARE(QString::fromStdString(response.extra.dump()), extra);
    // Each pointer must be set and each record must have kept its number, which a bare count would
    // not show.
    for (const auto& record : response.datas) QVERIFY(record && record->shdon);
  }
}

void TestInvoiceSearch::refuses_page_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("message");
  QTest::newRow("null datas")
      << R"({"datas": null, "total": 0})"
      << "InvoiceSearchResponse could not be read: datas: expected a list of objects, got null";
  QTest::newRow("null total")
      << R"({"datas": [], "total": null})"
      << "InvoiceSearchResponse could not be read: total: expected a whole number, got null";
  QTest::newRow("state not text")
      << R"({"datas": [], "total": 0, "state": 5})"
      << "InvoiceSearchResponse could not be read: state: expected text, got number 5";
  QTest::newRow("total with a fraction")
      << R"({"total": 1.5})"
      << "InvoiceSearchResponse could not be read: total: expected a whole number, got number 1.5";
  // The good record at index 0 is not mentioned; the path in the message points to the element and
  // field at fault.
  QTest::newRow("record with tdlap as a number")
      << R"({"datas": [{"tdlap": "2026-08-01T01:00:00Z"}, {"tdlap": 20260801}], "total": 2})"
      << "InvoiceSearchResponse could not be read: datas[1].tdlap: expected text, got number 20260801";
  QTest::newRow("record not an object")
      << R"({"datas": ["x"]})"
      << "InvoiceSearchResponse could not be read: datas[0]: expected an object, got text \"x\"";
  QTest::newRow("page not an object")
      << "[]"
      << "InvoiceSearchResponse could not be read: expected an object, got an array";
  QString bad_records;
  // The comma goes before each record except the first, which keeps the array valid JSON, so the
  // refusal comes from the field types and not from the parser.
  for (int i = 0; i < 1000; ++i) bad_records += QString(i ? "," : "") + QString(R"({"tdlap": %1})").arg(i);
  // The message stays short however bad the page is: 5 records are spelled out and 1000 - 5 = 995
  // are only counted.
  QTest::newRow("a thousand bad records: the first five and a count")
      << R"({"datas": [)" + bad_records + "]}"
      << "InvoiceSearchResponse could not be read: datas[0].tdlap: expected text, got number 0; "
         "datas[1].tdlap: expected text, got number 1; datas[2].tdlap: expected text, got number 2; "
         "datas[3].tdlap: expected text, got number 3; datas[4].tdlap: expected text, got number 4; and 995 "
         "more";
}

void TestInvoiceSearch::refuses_page() {
  QFETCH(QString, page);
  QFETCH(QString, message);
  // Each reader has its own try block, because the first exception would otherwise skip the second
  // reader. Only ValueError is caught, so an exception of another type fails the test.
  try {
    InvoiceSearchResponse::from_json(Json::parse(page.toStdString()));
    QFAIL("the page was accepted");
  } catch (const ValueError& error) {
    QCOMPARE(QString::fromUtf8(error.what()), message);
  }
  try {
    InvoiceSearchResponse::from_answer(answer(page));
    QFAIL("the answer was accepted");
  } catch (const ValueError& error) {
    QCOMPARE(QString::fromUtf8(error.what()), message);
  }
}

QTEST_GUILESS_MAIN(TestInvoiceSearch)
#include "tst_invoice_search.moc"
