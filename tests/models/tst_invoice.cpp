/*
 * Checks how portal JSON becomes Invoice and InvoiceLineItem records and how these are written
 * back, hashed, merged and turned into labels. Most tests are tables in which a _data method lists
 * JSON texts with the expected result and the method of the same name reads and compares them. The
 * shown() helpers and the two field maps turn a field back into JSON, so that one table serves
 * fields of different types. Refusals are compared by their whole message. Generated invoices from
 * the fake portal data cover the round trip and the merge on larger records.
 */
#include <QTest>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "app/models/invoice.h"
#include "app/utils/errors.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using Json = nlohmann::ordered_json;

namespace {

// Fields shown as JSON so that one table can hold every kind: text stays text, a number
// read into a double shows a fraction ("1500.0"), an integer does not, absent is null.
Json shown(const std::optional<std::string>& v) {
  // Absent gives null and empty text gives "", so a row can tell the two apart.
  return v ? Json(*v) : Json(nullptr);
}
Json shown(const std::optional<double>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json shown(const std::optional<long long>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json shown(const std::optional<bool>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json shown(bool v) {
  return Json(v);
}
// A status code holds either a whole number or text. The kind is kept when shown: 5 prints as 5,
// but "05" prints with its quotes.
Json shown(const std::optional<StatusCode>& v) {
  if (!v) return nullptr;
  return std::holds_alternative<long long>(*v) ? Json(std::get<long long>(*v))
                                               : Json(std::get<std::string>(*v));
}
Json shown(const std::optional<JsonObjects>& v) {
  if (!v) return nullptr;
  // Started as an array on purpose: a fresh Json is null, and an empty list would then look the
  // same as an absent one.
  Json list = Json::array();
  for (const auto& object : *v) list.push_back(object);
  return list;
}

// The fields have different types, so each name maps to a function that returns JSON and not to a
// member pointer.
template <typename Record>
using Shown = std::map<std::string, std::function<Json(const Record&)>>;

// Holds only the members that the tables use. A table row for another member needs an entry here
// first, because the lookup by name throws when it finds none. Invoice lines show as their count,
// not their content.
const Shown<Invoice>& invoice_fields() {
  static const Shown<Invoice> fields = {
      {"shdon", [](const Invoice& r) { return shown(r.shdon); }},
      {"khmshdon", [](const Invoice& r) { return shown(r.khmshdon); }},
      {"nbmst", [](const Invoice& r) { return shown(r.nbmst); }},
      {"mtdtchieu", [](const Invoice& r) { return shown(r.mtdtchieu); }},
      {"tdlap", [](const Invoice& r) { return shown(r.tdlap); }},
      {"gchu", [](const Invoice& r) { return shown(r.gchu); }},
      {"tgtcthue", [](const Invoice& r) { return shown(r.tgtcthue); }},
      {"tgia", [](const Invoice& r) { return shown(r.tgia); }},
      {"tthai", [](const Invoice& r) { return shown(r.tthai); }},
      {"ttxly", [](const Invoice& r) { return shown(r.ttxly); }},
      {"thttltsuat", [](const Invoice& r) { return shown(r.thttltsuat); }},
      {"ttttkhac", [](const Invoice& r) { return shown(r.ttttkhac); }},
      {"hdhhdvu", [](const Invoice& r) { return r.hdhhdvu ? Json(r.hdhhdvu->size()) : Json(nullptr); }},
      {"is_mtt", [](const Invoice& r) { return shown(r.is_mtt); }},
      // Kept in records by older versions, read past now: never among the undeclared members.
      {"mst_check_risky", [](const Invoice& r) { return shown(r.extra.contains("mst_check_risky")); }},
  };
  return fields;
}

const Shown<InvoiceLineItem>& line_fields() {
  static const Shown<InvoiceLineItem> fields = {
      {"ten", [](const InvoiceLineItem& r) { return shown(r.ten); }},
      {"sluong", [](const InvoiceLineItem& r) { return shown(r.sluong); }},
      {"tsuat", [](const InvoiceLineItem& r) { return shown(r.tsuat); }},
      {"tchat", [](const InvoiceLineItem& r) { return shown(r.tchat); }},
      {"ttkhac", [](const InvoiceLineItem& r) { return shown(r.ttkhac); }},
  };
  return fields;
}

Json member_object(const QString& member, const QString& value) {
  Json json = Json::object();
  // The value is parsed as JSON, so text in the tables carries its own quotes: 4281 is a number
  // and "4281" is text.
  json[member.toStdString()] = Json::parse(value.toStdString());
  return json;
}

// Reads {member: value} as the named record type and shows the member's field.
Json read_one(const QString& record, const QString& member, const QString& value) {
  const Json json = member_object(member, value);
  if (record == "Invoice") {
    const Invoice invoice = Invoice::from_json(json);
    return invoice_fields().at(member.toStdString())(invoice);
  }
  const InvoiceLineItem line = InvoiceLineItem::from_json(json);
  return line_fields().at(member.toStdString())(line);
}

// Accepting the input gives "no failure", which matches no expected message, so a value wrongly
// let through fails the comparison with a readable difference. Exceptions other than ValueError
// pass on to the test framework.
std::string failure_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const ValueError& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace

// Qt Test pairs a method with its table by name, X with X_data. Renaming one without the other
// leaves QFETCH without its columns.
class TestInvoice : public QObject {
  Q_OBJECT
 private slots:
  void written_back_reads_as_the_same_record();
  void written_text_is_the_dumped_json_data();
  void written_text_is_the_dumped_json();
  void content_hash_follows_every_portal_field();
  void reads_member_data();
  void reads_member();
  void refuses_member_data();
  void refuses_member();
  void failure_names_every_failing_member();
  void missing_members_leave_defaults();
  void undeclared_members_are_kept();
  void lines_are_read_as_records();
  void generated_portal_records_read();
  void every_list_member_reaches_a_stored_detail();
  void status_labels_data();
  void status_labels();
  void payment_method_label_data();
  void payment_method_label();
  void buyer_name_label_data();
  void buyer_name_label();
  void code_label_data();
  void code_label();
};

// The rows are grouped by how strictly a field reads. Lenient text takes numbers and booleans as
// well, plain text takes only text, numbers also accept numeric text, and status codes keep
// whichever kind was sent.
void TestInvoice::reads_member_data() {
  QTest::addColumn<QString>("record");
  QTest::addColumn<QString>("member");
  QTest::addColumn<QString>("value");     // JSON as the portal sends it
  QTest::addColumn<QString>("expected");  // the field, shown as JSON
  // Lenient text.
  QTest::newRow("lenient: text") << "Invoice"
                                 << "shdon"
                                 << "\"0004281\""
                                 << "\"0004281\"";
  // A number has no leading zeros to keep: 4281 gives "4281", and only the text form in the row
  // above preserves "0004281".
  QTest::newRow("lenient: integer") << "Invoice"
                                    << "shdon"
                                    << "4281"
                                    << "\"4281\"";
  QTest::newRow("lenient: small integer") << "Invoice"
                                          << "khmshdon"
                                          << "1"
                                          << "\"1\"";
  QTest::newRow("lenient: negative integer") << "Invoice"
                                             << "nbmst"
                                             << "-7"
                                             << "\"-7\"";
  // A number sent with a decimal point keeps it, so 2.0 becomes "2.0" while the integer 1 becomes
  // "1".
  QTest::newRow("lenient: integral float") << "Invoice"
                                           << "khmshdon"
                                           << "2.0"
                                           << "\"2.0\"";
  QTest::newRow("lenient: fraction") << "Invoice"
                                     << "shdon"
                                     << "1.5"
                                     << "\"1.5\"";
  // The shortest digits that read back as the same double are needed here; rounding to 0.3 would
  // name a different number.
  QTest::newRow("lenient: shortest round trip") << "Invoice"
                                                << "shdon"
                                                << "0.30000000000000004"
                                                << "\"0.30000000000000004\"";
  // The exponent makes this a floating-point number although its value is whole, hence "1000.0".
  QTest::newRow("lenient: exponent") << "Invoice"
                                     << "shdon"
                                     << "1e3"
                                     << "\"1000.0\"";
  QTest::newRow("lenient: whole float, plain digits") << "Invoice"
                                                      << "shdon"
                                                      << "100000.0"
                                                      << "\"100000.0\"";
  QTest::newRow("lenient: large whole float") << "Invoice"
                                              << "shdon"
                                              << "123456789012345.0"
                                              << "\"123456789012345.0\"";
  QTest::newRow("lenient: small fraction") << "Invoice"
                                           << "shdon"
                                           << "0.0001"
                                           << "\"0.0001\"";
  // Very large values switch to an exponent with a sign, while the 15-digit value above is still
  // written out in full.
  QTest::newRow("lenient: huge magnitude") << "Invoice"
                                           << "shdon"
                                           << "1e20"
                                           << "\"1e+20\"";
  // At the small end 0.0001 is still plain and 0.00001 becomes 1e-05, with an exponent of two
  // digits.
  QTest::newRow("lenient: tiny magnitude") << "Invoice"
                                           << "shdon"
                                           << "0.00001"
                                           << "\"1e-05\"";
  // Booleans become capitalised words, not JSON's own true and false.
  QTest::newRow("lenient: true") << "Invoice"
                                 << "mtdtchieu"
                                 << "true"
                                 << "\"True\"";
  QTest::newRow("lenient: false") << "Invoice"
                                  << "mtdtchieu"
                                  << "false"
                                  << "\"False\"";
  // Null leaves the field absent; it does not become the text "null".
  QTest::newRow("lenient: null") << "Invoice"
                                 << "shdon"
                                 << "null"
                                 << "null";
  // Text only.
  QTest::newRow("text") << "Invoice"
                        << "tdlap"
                        << "\"2026-08-25T10:00:00Z\""
                        << "\"2026-08-25T10:00:00Z\"";
  QTest::newRow("text: Vietnamese") << "Invoice"
                                    << "gchu"
                                    << "\"Hàng đã giao đủ\""
                                    << "\"Hàng đã giao đủ\"";
  // Empty text is a value that was sent, so the field is present.
  QTest::newRow("text: empty") << "Invoice"
                               << "gchu"
                               << "\"\""
                               << "\"\"";
  QTest::newRow("text: null") << "Invoice"
                              << "tdlap"
                              << "null"
                              << "null";
  QTest::newRow("line text") << "InvoiceLineItem"
                             << "ten"
                             << "\"Giấy in A4\""
                             << "\"Giấy in A4\"";
  // Numbers.
  QTest::newRow("number: integer") << "Invoice"
                                   << "tgtcthue"
                                   << "1500"
                                   << "1500.0";
  QTest::newRow("number: fraction") << "Invoice"
                                    << "tgtcthue"
                                    << "1234.56"
                                    << "1234.56";
  QTest::newRow("number: numeric text") << "Invoice"
                                        << "tgtcthue"
                                        << "\"1234.5\""
                                        << "1234.5";
  // Blanks around the digits and a sign are accepted in numeric text.
  QTest::newRow("number: text with blanks and sign") << "Invoice"
                                                     << "tgia"
                                                     << "\" -12 \""
                                                     << "-12.0";
  // Numeric text may have an exponent: 2.5e4 reads as 25000.0.
  QTest::newRow("number: text with exponent") << "Invoice"
                                              << "tgia"
                                              << "\"2.5e4\""
                                              << "25000.0";
  QTest::newRow("number: null") << "Invoice"
                                << "tgtcthue"
                                << "null"
                                << "null";
  QTest::newRow("line number: text") << "InvoiceLineItem"
                                     << "sluong"
                                     << "\"2.5\""
                                     << "2.5";
  QTest::newRow("line number: rate") << "InvoiceLineItem"
                                     << "tsuat"
                                     << "0.08"
                                     << "0.08";
  // Integers.
  QTest::newRow("integer") << "InvoiceLineItem"
                           << "tchat"
                           << "1"
                           << "1";
  // A floating-point number is accepted as a whole number when it has no fraction: 1.0 reads as 1.
  // The refusal table has 1.5 as the counterpart.
  QTest::newRow("integer: integral float") << "InvoiceLineItem"
                                           << "tchat"
                                           << "1.0"
                                           << "1";
  QTest::newRow("integer: text") << "InvoiceLineItem"
                                 << "tchat"
                                 << "\"3\""
                                 << "3";
  // A leading plus sign is allowed too, and is gone from the result.
  QTest::newRow("integer: text with blanks and sign") << "InvoiceLineItem"
                                                      << "tchat"
                                                      << "\" +2 \""
                                                      << "2";
  QTest::newRow("integer: null") << "InvoiceLineItem"
                                 << "tchat"
                                 << "null"
                                 << "null";
  // Status codes keep their kind.
  QTest::newRow("status: integer") << "Invoice"
                                   << "tthai"
                                   << "1"
                                   << "1";
  // The text stays as sent, with its leading zero. Reading it as the number 5 is left to the label
  // methods.
  QTest::newRow("status: text") << "Invoice"
                                << "ttxly"
                                << "\"05\""
                                << "\"05\"";
  // An integral float is stored as the integer 5, so it later finds the same label as a plain 5.
  QTest::newRow("status: integral float") << "Invoice"
                                          << "ttxly"
                                          << "5.0"
                                          << "5";
  QTest::newRow("status: other text") << "Invoice"
                                      << "ttxly"
                                      << "\"abc\""
                                      << "\"abc\"";
  QTest::newRow("status: null") << "Invoice"
                                << "tthai"
                                << "null"
                                << "null";
  // Lists.
  QTest::newRow("objects") << "Invoice"
                           << "thttltsuat"
                           << "[{\"tsuat\":\"10%\",\"thtien\":1000}]"
                           << "[{\"tsuat\":\"10%\",\"thtien\":1000}]";
  // An empty list remains a list; the next row shows that only null makes the field absent.
  QTest::newRow("objects: empty") << "Invoice"
                                  << "ttttkhac"
                                  << "[]"
                                  << "[]";
  QTest::newRow("objects: null") << "Invoice"
                                 << "thttltsuat"
                                 << "null"
                                 << "null";
  QTest::newRow("line objects") << "InvoiceLineItem"
                                << "ttkhac"
                                << "[{\"ttruong\":\"Amount\",\"dlieu\":\"5\"}]"
                                << "[{\"ttruong\":\"Amount\",\"dlieu\":\"5\"}]";
  QTest::newRow("lines: null") << "Invoice"
                               << "hdhhdvu"
                               << "null"
                               << "null";
  // The empty object still counts as a line, with its fields absent, so the count is 2.
  QTest::newRow("lines: two") << "Invoice"
                              << "hdhhdvu"
                              << "[{\"ten\":\"A\"},{}]"
                              << "2";
  // Client-side flags.
  QTest::newRow("flag") << "Invoice"
                        << "is_mtt"
                        << "true"
                        << "true";
  // The field map shows whether extra contains the name, so false means that the member was
  // dropped and not merely kept aside.
  QTest::newRow("dropped member") << "Invoice"
                                  << "mst_check_risky"
                                  << "true"
                                  << "false";
}

void TestInvoice::reads_member() {
  QFETCH(QString, record);
  QFETCH(QString, member);
  QFETCH(QString, value);
  QFETCH(QString, expected);
  // The dumped texts are compared, not the JSON values: nlohmann treats 1500 and 1500.0 as equal,
  // and the difference between integer and double would be lost.
  QCOMPARE(QString::fromStdString(read_one(record, member, value).dump()), expected);
}

// The messages follow one pattern: the record type, the path of the member, what was expected and
// what came. Each row fixes the full text, so a change of wording shows up here.
void TestInvoice::refuses_member_data() {
  QTest::addColumn<QString>("record");
  QTest::addColumn<QString>("member");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("message");  // the whole failure text
  // The same kind of value is accepted for shdon, which is lenient. tdlap is text only, so a
  // number sent as a date is refused and not turned into "20260825".
  QTest::newRow("text: number") << "Invoice"
                                << "tdlap"
                                << "20260825"
                                << "Invoice could not be read: tdlap: expected text, got number 20260825";
  QTest::newRow("text: true") << "Invoice"
                              << "gchu"
                              << "true"
                              << "Invoice could not be read: gchu: expected text, got true";
  QTest::newRow("text: object") << "Invoice"
                                << "nky"
                                << "{}"
                                << "Invoice could not be read: nky: expected text, got an object";
  QTest::newRow("line text: number") << "InvoiceLineItem"
                                     << "ten"
                                     << "5"
                                     << "InvoiceLineItem could not be read: ten: expected text, got number 5";
  QTest::newRow("number: other text")
      << "Invoice"
      << "tgtcthue"
      << "\"abc\""
      << "Invoice could not be read: tgtcthue: expected a number, got text \"abc\"";
  // C-style number parsing takes "inf" as infinity; as the content of a portal number it has to be
  // refused.
  QTest::newRow("number: words for infinity")
      << "Invoice"
      << "tgtcthue"
      << "\"inf\""
      << "Invoice could not be read: tgtcthue: expected a number, got text \"inf\"";
  // Only the start of an oversized value is quoted. The word text, a blank, the opening quote and
  // 54 letters make 60 characters before the ellipsis, and the closing quote falls away, so 100000
  // letters cannot flood a message or a log.
  QTest::newRow("number: long text is cut")
      << "Invoice"
      << "tgtcthue"
      << "\"" + QString(100000, 'x') + "\""
      << "Invoice could not be read: tgtcthue: expected a number, got text \"" + QString(54, 'x') + "…";
  QTest::newRow("number: array") << "Invoice"
                                 << "tgtthue"
                                 << "[1]"
                                 << "Invoice could not be read: tgtthue: expected a number, got an array";
  // A boolean is not counted as 1 in a number field.
  QTest::newRow("number: true") << "Invoice"
                                << "tgia"
                                << "true"
                                << "Invoice could not be read: tgia: expected a number, got true";
  // A fraction is refused and not cut down to 1, so no information is lost silently.
  QTest::newRow("integer: fraction")
      << "InvoiceLineItem"
      << "tchat"
      << "1.5"
      << "InvoiceLineItem could not be read: tchat: expected a whole number, got number 1.5";
  QTest::newRow("integer: fraction text")
      << "InvoiceLineItem"
      << "tchat"
      << "\"1.5\""
      << "InvoiceLineItem could not be read: tchat: expected a whole number, got text \"1.5\"";
  QTest::newRow("integer: object")
      << "InvoiceLineItem"
      << "tchat"
      << "{}"
      << "InvoiceLineItem could not be read: tchat: expected a whole number, got an object";
  // A status has to be text or whole; 1.5 fits neither, while the reading table shows 5.0 passing
  // as 5.
  QTest::newRow("status: fraction")
      << "Invoice"
      << "tthai"
      << "1.5"
      << "Invoice could not be read: tthai: expected text or a whole number, got number 1.5";
  QTest::newRow("status: true")
      << "Invoice"
      << "ttxly"
      << "true"
      << "Invoice could not be read: ttxly: expected text or a whole number, got true";
  QTest::newRow("objects: not a list")
      << "Invoice"
      << "thttltsuat"
      << "{}"
      << "Invoice could not be read: thttltsuat: expected a list of objects, got an object";
  // Elements are counted from 0. The empty object at [0] is accepted, so the path names [1].
  QTest::newRow("objects: element not an object")
      << "Invoice"
      << "ttttkhac"
      << "[{}, 1]"
      << "Invoice could not be read: ttttkhac[1]: expected an object, got number 1";
  QTest::newRow("lines: text")
      << "Invoice"
      << "hdhhdvu"
      << "\"x\""
      << "Invoice could not be read: hdhhdvu: expected a list of objects, got text \"x\"";
  // A failure inside a line is reported with the line's index and the member, so the bad row can
  // be found in a long invoice.
  QTest::newRow("lines: tchat 1.5")
      << "Invoice"
      << "hdhhdvu"
      << "[{\"tchat\":1}, {\"tchat\":1.5}]"
      << "Invoice could not be read: hdhhdvu[1].tchat: expected a whole number, got number 1.5";
  // A null element is not skipped, since that would shift or hide lines without notice.
  QTest::newRow("lines: element not an object")
      << "Invoice"
      << "hdhhdvu"
      << "[null]"
      << "Invoice could not be read: hdhhdvu[0]: expected an object, got null";
  // Null is not read as absent for a flag, unlike for the optional fields in the reading table.
  QTest::newRow("flag: null") << "Invoice"
                              << "is_mtt"
                              << "null"
                              << "Invoice could not be read: is_mtt: expected true or false, got null";
}

void TestInvoice::refuses_member() {
  QFETCH(QString, record);
  QFETCH(QString, member);
  QFETCH(QString, value);
  QFETCH(QString, message);
  const Json json = member_object(member, value);
  // The record that was read is dropped, because only the exception matters here.
  const std::string failure = failure_of([&] {
    if (record == "Invoice") {
      Invoice::from_json(json);
    } else {
      InvoiceLineItem::from_json(json);
    }
  });
  QCOMPARE(QString::fromStdString(failure), message);
}

void TestInvoice::failure_names_every_failing_member() {
  // Reading goes on after the first bad member and joins the findings with "; ". shdon is left out
  // because lenient text accepts 12, and the first line because its tchat is valid. The second
  // line adds two findings, one for each of its members.
  const Json json = Json::parse(R"({"tdlap": 20260825, "shdon": 12, "tgtcthue": "x",
      "hdhhdvu": [{"tchat": 1}, {"tchat": 1.5, "ten": 7}]})");
  QCOMPARE(QString::fromStdString(failure_of([&] { Invoice::from_json(json); })),
           QString("Invoice could not be read: tdlap: expected text, got number 20260825; "
                   "tgtcthue: expected a number, got text \"x\"; "
                   "hdhhdvu[1].tchat: expected a whole number, got number 1.5; "
                   "hdhhdvu[1].ten: expected text, got number 7"));
  // With no object at all there is no member to name, so the message goes straight to what was
  // expected.
  QCOMPARE(QString::fromStdString(failure_of([] { Invoice::from_json(Json::array()); })),
           QString("Invoice could not be read: expected an object, got an array"));
}

void TestInvoice::missing_members_leave_defaults() {
  // An empty object is accepted: no member is required for an invoice to be read.
  const Invoice invoice = Invoice::from_json(Json::object());
  QVERIFY(!invoice.nbmst && !invoice.tdlap && !invoice.tgtcthue && !invoice.tthai && !invoice.thttltsuat);
  QVERIFY(!invoice.hdhhdvu);
  QVERIFY(!invoice.is_mtt);
  QVERIFY(invoice.extra.empty());
  // Absent is neither zero nor empty text.
  const Invoice zero = Invoice::from_json(Json::parse(R"({"tgtcthue": 0, "nbmst": ""})"));
  // Zero and empty text were sent, so the fields are present. Treating them as absent would mix up
  // an amount of 0 with an unknown amount.
  QCOMPARE(zero.tgtcthue, std::optional<double>(0.0));
  QCOMPARE(zero.nbmst, std::optional<std::string>(""));
}

void TestInvoice::undeclared_members_are_kept() {
  // Undeclared members of many kinds: text, null, a mixed list, an object, a fraction and a
  // boolean. Even the null must survive.
  const Json unknown = Json::parse(
      R"({"cqt": "7901", "tgtkhac": null, "cttkhac": [1, "a"], "nbcks": {"Subject": "CN=A"}, "tlk": 1.5, "bhphap": true})");
  Json invoice_json = unknown;
  // One declared member among the unknown ones. It must reach its field and must not appear in
  // extra as well, or the two dumps below would differ.
  invoice_json["shdon"] = 5;
  const Invoice invoice = Invoice::from_json(invoice_json);
  // The dump also compares the order of the members, so they must be kept in the order they came.
  QCOMPARE(invoice.extra.dump(), unknown.dump());
  QCOMPARE(invoice.shdon, std::optional<std::string>("5"));
  const InvoiceLineItem line = InvoiceLineItem::from_json(unknown);
  QCOMPARE(line.extra.dump(), unknown.dump());
}

void TestInvoice::lines_are_read_as_records() {
  // The first line mixes kinds as the portal may send them: dgia is text and reads as 23000.0,
  // while sluong is a number. In the second, tchat is the text "3" and thtien is negative.
  const Invoice invoice = Invoice::from_json(Json::parse(R"({"hdhhdvu": [
      {"ten": "Xăng RON 95-III", "dvtinh": "Lít", "sluong": 40, "dgia": "23000", "tsuat": 0.1, "ltsuat": "10%",
       "tchat": 1, "thtien": 920000, "stt": 1, "ttkhac": [{"ttruong": "VATAmount", "dlieu": "92000"}]},
      {"ten": "Chiết khấu", "tchat": "3", "thtien": -5000.5}]})"));
  QVERIFY(invoice.hdhhdvu);
  // Checked before the lines are used below, since at() would throw on a shorter list.
  QCOMPARE(invoice.hdhhdvu->size(), 2u);
  const InvoiceLineItem& fuel = invoice.hdhhdvu->at(0);
  QCOMPARE(fuel.ten, std::optional<std::string>("Xăng RON 95-III"));
  QCOMPARE(fuel.dgia, std::optional<double>(23000.0));
  QCOMPARE(fuel.tchat, std::optional<long long>(1));
  // Entries of ttkhac stay plain JSON objects and are not turned into records, so they are read by
  // member name, and "92000" remains text.
  QCOMPARE(fuel.ttkhac->at(0).at("dlieu").get<std::string>(), std::string("92000"));
  // stt has no field of its own and stays in extra; the other members of the line went to theirs.
  QCOMPARE(fuel.extra.dump(), std::string(R"({"stt":1})"));
  QCOMPARE(invoice.hdhhdvu->at(1).tchat, std::optional<long long>(3));
  QCOMPARE(invoice.hdhhdvu->at(1).thtien, std::optional<double>(-5000.5));
}

// What the fake portal generates reads whole: numbers in text fields, nulls, unknown members.
void TestInvoice::generated_portal_records_read() {
  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = 300;
  settings.purchase_pos = 100;
  const testing::FakeInvoiceData data(settings);
  // Counts how often the number-to-text comparison below took place, so that the test cannot pass
  // without having made it.
  int numeric_numbers = 0;
  for (const bool mtt : {false, true}) {
    const auto records = data.list_records(InvoiceType::PURCHASE, mtt);
    for (const auto& json : records) {
      const Invoice invoice = Invoice::from_json(json);
      QVERIFY(invoice.shdon && invoice.khhdon && invoice.tdlap && invoice.tgtttbso);
      // List records bring no lines; only the detail read further down has them.
      QVERIFY(!invoice.hdhhdvu);
      QVERIFY(invoice.extra.contains("cqt"));
      if (json.at("shdon").is_number()) {
        ++numeric_numbers;
        // A whole number must become its plain digits, with no decimal point added.
        QCOMPARE(*invoice.shdon, std::to_string(json.at("shdon").get<long long>()));
      }
    }
    // One detail for each of the two sources is enough to show that lines, their ttkhac and the
    // invoice's ttttkhac arrive filled.
    const Invoice detail = Invoice::from_json(data.detail_record(InvoiceType::PURCHASE, mtt, 0));
    QVERIFY(detail.hdhhdvu && !detail.hdhhdvu->empty());
    QVERIFY(detail.hdhhdvu->front().ttkhac && !detail.hdhhdvu->front().ttkhac->empty());
    QVERIFY(detail.ttttkhac && !detail.ttttkhac->empty());
  }
  QVERIFY(numeric_numbers > 0);
}

// A stored detail takes each member of a fresh list record on its own, so that a member left
// out of the merge is named.
void TestInvoice::every_list_member_reaches_a_stored_detail() {
  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = 60;
  settings.purchase_pos = 20;
  settings.sold_regular = 60;
  const testing::FakeInvoiceData data(settings);
  // Collects the names that were really merged. Null values are skipped below, so a member that is
  // null in every record would otherwise go untested without a sign.
  std::set<std::string> members_taken;
  for (const auto& [type, mtt] :
       {std::pair{InvoiceType::PURCHASE, false}, std::pair{InvoiceType::PURCHASE, true},
        std::pair{InvoiceType::SOLD, false}}) {
    const auto records = data.list_records(type, mtt);
    // Each record is paired with the detail of the next, so the last one has no partner. Writing i
    // + 1 < size() also holds for an empty list, where size() - 1 would wrap round to a huge
    // number.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      // The detail of another invoice, so that every member differs.
      const Json detail = data.detail_record(type, mtt, i + 1);
      for (const auto& [name, value] : records[i].items()) {
        if (value.is_null()) continue;
        // Read anew for each member, so the effect of one merge cannot cover up a missing one.
        Invoice stored = Invoice::from_json(detail);
        // The inner braces form a name and value pair, so this is an object with a single member.
        // As the other fields of listed are absent, the comparison also shows that absent fields
        // do not wipe out stored ones.
        Invoice listed = Invoice::from_json(Json{{name, value}});
        // Set by hand, since the flag comes from which list was asked and not from the portal's
        // record. The merge must carry it over too.
        listed.is_mtt = mtt;
        take_list_members(stored, listed);

        // The expected record is made without the merge: the member is replaced in the detail's
        // JSON and the whole is read again.
        Json expected_json = detail;
        expected_json[name] = value;
        Invoice expected = Invoice::from_json(expected_json);
        expected.is_mtt = mtt;
        if (name == "hdhhdvu") expected.hdhhdvu = Invoice::from_json(detail).hdhhdvu;  // null in every list
        QVERIFY2(stored == expected, ("member not taken from the list record: " + name).c_str());
        members_taken.insert(name);
      }
    }
  }
  // The generated list answers carry every member that the search returns.
  for (const char* name : {"nbmst", "shdon", "tdlap", "tgtttbso", "tthai", "ttxly", "thttltsuat", "ttttkhac",
                           "dvtte", "tgia", "gchu", "shdgoc", "cqt"}) {
    // cqt is an undeclared member, so its presence here shows that the content of extra is merged
    // as well as the declared fields.
    QVERIFY2(members_taken.contains(name), name);
  }
}

// An empty value column leaves the member out, while "null" sends it as null; both must give an
// empty label.
void TestInvoice::status_labels_data() {
  QTest::addColumn<QString>("member");
  QTest::addColumn<QString>("value");  // JSON, or empty for a missing member
  QTest::addColumn<QString>("label");
  QTest::newRow("ttxly 5") << "ttxly"
                           << "5"
                           << "Tổng cục thuế đã nhận";
  QTest::newRow("ttxly \"5\"") << "ttxly"
                               << "\"5\""
                               << "Tổng cục thuế đã nhận";
  // Text that is a whole number is read as one before the label is looked up, so "05" and " 5 "
  // find the label of 5.
  QTest::newRow("ttxly \"05\"") << "ttxly"
                                << "\"05\""
                                << "Tổng cục thuế đã nhận";
  QTest::newRow("ttxly \" 5 \"") << "ttxly"
                                 << "\" 5 \""
                                 << "Tổng cục thuế đã nhận";
  // Already stored as the integer 5 by the reading, unlike the text "5.0" further down.
  QTest::newRow("ttxly 5.0 number") << "ttxly"
                                    << "5.0"
                                    << "Tổng cục thuế đã nhận";
  // A number without a label is shown as itself, so a new code from the portal stays visible.
  QTest::newRow("ttxly 7") << "ttxly"
                           << "7"
                           << "7";
  // Without a label the number is shown, not the text that was sent: "007" becomes 7.
  QTest::newRow("ttxly \"007\"") << "ttxly"
                                 << "\"007\""
                                 << "7";
  QTest::newRow("ttxly \"-3\"") << "ttxly"
                                << "\"-3\""
                                << "-3";
  QTest::newRow("ttxly abc") << "ttxly"
                             << "\"abc\""
                             << "abc";
  // Text with a decimal point is not a whole number, so it finds no label and is shown unchanged.
  QTest::newRow("ttxly \"5.0\" text") << "ttxly"
                                      << "\"5.0\""
                                      << "5.0";
  QTest::newRow("ttxly empty text") << "ttxly"
                                    << "\"\""
                                    << "";
  QTest::newRow("ttxly absent") << "ttxly"
                                << ""
                                << "";
  QTest::newRow("ttxly null") << "ttxly"
                              << "null"
                              << "";
  QTest::newRow("tthai 1") << "tthai"
                           << "1"
                           << "Hóa đơn mới";
  QTest::newRow("tthai \"1\"") << "tthai"
                               << "\"1\""
                               << "Hóa đơn mới";
  QTest::newRow("tthai 2") << "tthai"
                           << "2"
                           << "Hóa đơn thay thế";
  QTest::newRow("tthai 3") << "tthai"
                           << "3"
                           << "Hóa đơn điều chỉnh";
  QTest::newRow("tthai \"4\"") << "tthai"
                               << "\"4\""
                               << "Hóa đơn đã bị thay thế";
  QTest::newRow("tthai 5") << "tthai"
                           << "5"
                           << "Hóa đơn đã bị điều chỉnh";
  // The two status members have separate labels: 6 means something else for ttxly, as a later row
  // shows.
  QTest::newRow("tthai 6") << "tthai"
                           << "6"
                           << "Hóa đơn đã bị hủy";
  QTest::newRow("tthai 7 unknown") << "tthai"
                                   << "7"
                                   << "7";
  QTest::newRow("ttxly 6") << "ttxly"
                           << "6"
                           << "Tổng cục thuế đã nhận không mã";
  QTest::newRow("ttxly 8") << "ttxly"
                           << "8"
                           << "Tổng cục thuế đã nhận hóa đơn có mã khởi tạo từ máy tính tiền";
  QTest::newRow("tthai absent") << "tthai"
                                << ""
                                << "";
}

void TestInvoice::status_labels() {
  QFETCH(QString, member);
  QFETCH(QString, value);
  QFETCH(QString, label);
  Json json = Json::object();
  // The member is added only when there is a value, which gives the rows for an absent status an
  // empty object.
  if (!value.isEmpty()) json[member.toStdString()] = Json::parse(value.toStdString());
  const Invoice invoice = Invoice::from_json(json);
  const std::string shown_label = member == "ttxly" ? invoice.ttxly_label() : invoice.tthai_label();
  QCOMPARE(QString::fromStdString(shown_label), label);
}

// The label is written as JSON, so that null for absent and "\"\"" for empty text stay different
// in a text column.
void TestInvoice::payment_method_label_data() {
  QTest::addColumn<QString>("record");  // JSON
  QTest::addColumn<QString>("label");   // JSON: text or null for absent
  QTest::newRow("readable text wins") << R"({"thtttoan": "TM/CK", "htttoan": "9"})"
                                      << "\"TM/CK\"";
  // Empty readable text counts as missing, so the code is used in its place.
  QTest::newRow("empty readable text falls back") << R"({"thtttoan": "", "htttoan": "9"})"
                                                  << "\"9\"";
  // htttoan is sent as a number here and reads as lenient text, so the label is "1".
  QTest::newRow("absent readable text falls back") << R"({"htttoan": 1})"
                                                   << "\"1\"";
  // The fallback is returned without a further check, so an empty one gives empty text and not
  // null.
  QTest::newRow("fallback empty as it is") << R"({"thtttoan": "", "htttoan": ""})"
                                           << "\"\"";
  QTest::newRow("both absent") << R"({})"
                               << "null";
  QTest::newRow("only readable text") << R"({"thtttoan": "Tiền mặt"})"
                                      << "\"Tiền mặt\"";
}

void TestInvoice::payment_method_label() {
  QFETCH(QString, record);
  QFETCH(QString, label);
  const Invoice invoice = Invoice::from_json(Json::parse(record.toStdString()));
  QCOMPARE(QString::fromStdString(shown(invoice.payment_method_label()).dump()), label);
}

void TestInvoice::buyer_name_label_data() {
  QTest::addColumn<QString>("record");
  QTest::addColumn<QString>("label");
  QTest::newRow("buyer name") << R"({"nmten": "CÔNG TY TNHH AN PHÁT", "nmtnmua": "Khách lẻ"})"
                              << "\"CÔNG TY TNHH AN PHÁT\"";
  QTest::newRow("absent name: placeholder") << R"({"nmtnmua": "Người mua không lấy hóa đơn"})"
                                            << "\"Người mua không lấy hóa đơn\"";
  QTest::newRow("empty name: placeholder") << R"({"nmten": "", "nmtnmua": "Khách lẻ"})"
                                           << "\"Khách lẻ\"";
  // The empty name is passed over and the placeholder is absent, so the result is null and not
  // empty text.
  QTest::newRow("empty name, no placeholder") << R"({"nmten": ""})"
                                              << "null";
  QTest::newRow("neither") << R"({})"
                           << "null";
}

void TestInvoice::buyer_name_label() {
  QFETCH(QString, record);
  QFETCH(QString, label);
  const Invoice invoice = Invoice::from_json(Json::parse(record.toStdString()));
  QCOMPARE(QString::fromStdString(shown(invoice.buyer_name_label()).dump()), label);
}

// A row fills either text or number, or sets absent, which leaves the status code without a value
// whatever the other columns hold.
void TestInvoice::code_label_data() {
  QTest::addColumn<QString>("text");  // used when `number` is empty
  QTest::addColumn<QString>("number");
  QTest::addColumn<bool>("absent");
  QTest::addColumn<QString>("label");
  QTest::newRow("integer with a label") << ""
                                        << "3" << false << "Ba";
  QTest::newRow("integer without one") << ""
                                       << "4" << false << "4";
  QTest::newRow("negative integer") << ""
                                    << "-2" << false << "-2";
  QTest::newRow("text with sign") << "+3"
                                  << "" << false << "Ba";
  // A tab counts as a blank too, so the digits are found and the label applies.
  QTest::newRow("text with blanks") << "\t3 "
                                    << "" << false << "Ba";
  // Read as 4, which has no label in this map, so the number is shown without its zeros.
  QTest::newRow("leading zeros") << "0004"
                                 << "" << false << "4";
  // A sign without digits is no number and is shown as it came.
  QTest::newRow("sign alone") << "-"
                              << "" << false << "-";
  // The twenty digits exceed the largest long long, 9223372036854775807. The text is kept whole
  // and not clipped to that limit.
  QTest::newRow("too large for a whole number") << "99999999999999999999"
                                                << "" << false << "99999999999999999999";
  QTest::newRow("letters") << "3a"
                           << "" << false << "3a";
  QTest::newRow("absent") << ""
                          << "" << true << "";
}

void TestInvoice::code_label() {
  QFETCH(QString, text);
  QFETCH(QString, number);
  QFETCH(bool, absent);
  QFETCH(QString, label);
  // A small map of its own keeps the test apart from the portal's labels: only 3 has one, so other
  // numbers show the fallback.
  const std::map<long long, std::string> labels = {{3, "Ba"}};
  std::optional<StatusCode> raw;
  if (!absent) raw = number.isEmpty() ? StatusCode(text.toStdString()) : StatusCode(number.toLongLong());
  QCOMPARE(QString::fromStdString(_code_label(raw, labels)), label);
}

void TestInvoice::written_back_reads_as_the_same_record() {
  testing::FakeInvoiceData data;
  for (const bool mtt : {false, true}) {
    for (std::size_t i = 0; i < 60; ++i) {
      // Odd numbers take sold details, which have lines, and even ones take purchase list records,
      // so each pass of the outer loop writes 30 of either form.
      const nlohmann::ordered_json portal = i % 2 ? data.detail_record(InvoiceType::SOLD, mtt, i)
                                                  : data.list_record(InvoiceType::PURCHASE, mtt, i);
      Invoice record = Invoice::from_json(portal);
      // Set before writing, to show in the next check that the flag is left out of the written
      // JSON.
      record.is_mtt = mtt;
      const nlohmann::ordered_json written = record.to_json();
      QVERIFY(!written.contains("is_mtt"));
      // The direct text writer must match the dumped object byte for byte.
      QCOMPARE(record.to_json_text(), written.dump());
      const Invoice again = Invoice::from_json(written);
      QCOMPARE(again.to_json().dump(), written.dump());
      // Writing and reading again must leave the hash as it was for the portal's own JSON, or an
      // unchanged invoice would look changed after being stored.
      QCOMPARE(again.content_hash(), Invoice::from_json(portal).content_hash());
    }
  }
}

void TestInvoice::written_text_is_the_dumped_json_data() {
  QTest::addColumn<QString>("portal");
  QTest::newRow("nothing") << "{}";
  // The raw string leaves the escapes to the JSON parser, so the name holds a quote, a backslash,
  // a newline, a tab and two control characters. The dump escapes U+0001 but writes U+007F as it
  // is, and the text writer has to do likewise.
  QTest::newRow("escapes and Vietnamese") << R"({"nbten": "Công ty \"A\"\\ \n\t\u0001\u007f", "shdon": "1"})";
  // Covers a whole double, which keeps its ".0", a very large one, negative zero, which keeps its
  // sign, and status codes as a number and as text.
  QTest::newRow("numbers")
      << R"({"tgtttbso": 2.0, "tgtthue": 0.1, "tgtcthue": 1e300, "tgia": -0.0, "tthai": 7,)"
         R"( "ttxly": "5", "tchat": 1})";
  // Covers an empty list, nesting with a null, an undeclared member inside a line and a line with
  // nothing in it.
  QTest::newRow("lists and lines")
      << R"({"thttltsuat": [], "ttttkhac": [{"a": [1, {"b": null}]}, {}], "hdhhdvu": [{"ten": "x", "sluong": 3,)"
         R"( "ttkhac": [{"k": "v"}], "moi": true}, {}]})";
  // Includes a member with an empty name and one with a quote in its value, so that names and
  // values of undeclared members are both covered.
  QTest::newRow("undeclared members") << R"({"shdon": "1", "qrcode": "Q\"", "": 1, "z": {"y": [true]}})";
}

// The text is that of the JSON object in every case, those the object alone settles too: an
// undeclared member named as a field, text that is not UTF-8, a number that is not finite.
void TestInvoice::written_text_is_the_dumped_json() {
  QFETCH(QString, portal);
  const Invoice record = Invoice::from_json(nlohmann::ordered_json::parse(portal.toStdString()));
  QCOMPARE(record.to_json_text(), record.to_json().dump());

  Invoice overridden = record;
  overridden.shdon = "1";
  // extra now has the same name as a declared field. An object holds a name only once, so
  // to_json() settles which value stays, and a writer that simply listed both would give different
  // text.
  overridden.extra["shdon"] = 2;
  overridden.hdhhdvu = {InvoiceLineItem{}};
  overridden.hdhhdvu->front().ten = "x";
  // The same clash inside a line, where the text member ten meets an undeclared one of that name.
  overridden.hdhhdvu->front().extra["ten"] = "y";
  QCOMPARE(overridden.to_json_text(), overridden.to_json().dump());
  // With the clash at the top removed, only the one inside the line is left. It must be noticed
  // there on its own.
  overridden.extra.erase("shdon");
  QCOMPARE(overridden.to_json_text(), overridden.to_json().dump());

  Invoice odd = record;
  // JSON has no form for NaN or infinity; nlohmann dumps both as null, and the text writer must
  // follow.
  odd.tgtttbso = std::numeric_limits<double>::quiet_NaN();
  odd.tgia = std::numeric_limits<double>::infinity();
  QCOMPARE(odd.to_json_text(), odd.to_json().dump());
  // The bytes FF and FE never occur in UTF-8. The dump throws type_error for them, so the direct
  // writer must fail in the same way and not write a broken text.
  odd.nbten = "\xff\xfe";
  QVERIFY_THROWS_EXCEPTION(nlohmann::ordered_json::type_error, odd.to_json().dump());
  QVERIFY_THROWS_EXCEPTION(nlohmann::ordered_json::type_error, odd.to_json_text());
}

void TestInvoice::content_hash_follows_every_portal_field() {
  const Invoice base = Invoice::from_json(nlohmann::ordered_json::parse(
      R"({"shdon": "12", "tthai": 1, "tgtttbso": 100.5, "nbten": "A", "hdhhdvu": [{"ten": "x"}], "qrcode": 1})"));
  // Each text differs from the base in one place: the kind of a status (1 against "1"), an amount
  // (100.5 against 100.25), the field that holds "A" (nbten against nmten), the text of a line,
  // and an undeclared member.
  const std::vector<std::string> changed = {
      R"({"shdon": "12", "tthai": "1", "tgtttbso": 100.5, "nbten": "A", "hdhhdvu": [{"ten": "x"}], "qrcode": 1})",
      R"({"shdon": "12", "tthai": 1, "tgtttbso": 100.25, "nbten": "A", "hdhhdvu": [{"ten": "x"}], "qrcode": 1})",
      R"({"shdon": "12", "tthai": 1, "tgtttbso": 100.5, "nmten": "A", "hdhhdvu": [{"ten": "x"}], "qrcode": 1})",
      R"({"shdon": "12", "tthai": 1, "tgtttbso": 100.5, "nbten": "A", "hdhhdvu": [{"ten": "y"}], "qrcode": 1})",
      R"({"shdon": "12", "tthai": 1, "tgtttbso": 100.5, "nbten": "A", "hdhhdvu": [{"ten": "x"}], "qrcode": 2})",
  };
  for (const auto& text : changed) {
    // The third variant needs the field's name in the hash and not only its value, since the same
    // "A" merely moves from one field to another.
    QVERIFY2(Invoice::from_json(nlohmann::ordered_json::parse(text)).content_hash() != base.content_hash(),
             text.c_str());
  }
  Invoice checked = base;
  checked.is_mtt = true;
  QCOMPARE(checked.content_hash(), base.content_hash());  // the source is not the portal's field
}

QTEST_GUILESS_MAIN(TestInvoice)
#include "tst_invoice.moc"
