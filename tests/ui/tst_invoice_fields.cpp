/*
 * Checks that the invoice table and the change comparison both read from one catalogue of fields,
 * INVOICE_FIELDS. Both tests build their invoices with version(), which gives one of two variants,
 * and turn field values into text with shown() so that numbers and strings compare alike. The
 * first test walks the table's columns back to the catalogue; the second walks the catalogue and
 * expects describe_changes to return the same labels in the same order.
 */
#include <QTest>
#include <set>

#include "app/models/invoice_fields.h"
#include "app/services/change_service.h"
#include "app/ui/invoice_table.h"

using namespace pharnel;
using Json = nlohmann::ordered_json;

namespace {

// A value that holds neither a string nor a double comes out empty, which the tests below take to
// mean that the field is missing.
QString shown(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
  if (const auto* number = std::get_if<double>(&value)) return QString::number(*number);
  return {};
}

// Two versions of one invoice in which every field of the catalogue reads differently.
Invoice version(int which) {
  // A which other than 1 gives the second variant. A new catalogue field needs two different
  // values here, or the second test stops at it.
  const bool first = which == 1;
  return Invoice::from_json(Json{
      {"tthai", first ? 1 : 3},
      {"ttxly", first ? 5 : 6},
      {"tdlap", first ? "2026-03-02T01:00:00Z" : "2026-03-04T01:00:00Z"},
      {"nky", first ? "2026-03-02T01:00:00Z" : "2026-03-05T01:00:00Z"},
      {"ncma", first ? "2026-03-02T01:00:00Z" : "2026-03-06T01:00:00Z"},
      {"tgtcthue", first ? 100 : 200},
      {"tgtthue", first ? 10 : 20},
      {"tgtttbso", first ? 110 : 220},
      {"ttcktmai", first ? 1 : 2},
      {"tgtphi", first ? 3 : 4},
      {"nbten", first ? "Bán A" : "Bán B"},
      {"nmmst", first ? "0101" : "0102"},
      {"nmten", first ? "Mua A" : "Mua B"},
      {"nbmst", first ? "0311" : "0312"},
      {"khhdon", first ? "C26TAA" : "C26TAB"},
      {"shdon", first ? "1" : "2"},
      {"thdon", first ? "Hóa đơn GTGT" : "Hóa đơn bán hàng"},
      {"thtttoan", first ? "TM" : "CK"},
  });
}

}  // namespace

class TestInvoiceFields : public QObject {
  Q_OBJECT
 private slots:
  void columns_show_the_catalogue();
  void comparison_names_the_catalogue();
};

// Every column that shows an invoice field takes its header and value from the catalogue,
// and every field the comparison leaves out is one the table shows.
void TestInvoiceFields::columns_show_the_catalogue() {
  const Invoice sample = version(1);
  InvoiceTableModel model;
  model.set_invoices({std::make_shared<Invoice>(sample)});
  std::set<const InvoiceField*> in_columns;
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    const _Column& shown_column = _COLUMNS[static_cast<std::size_t>(column)];
    if (!shown_column.field) continue;
    in_columns.insert(shown_column.field);
    const InvoiceField& field = *shown_column.field;
    QCOMPARE(QString(shown_column.header), QString(field.column_header()));
    QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(field.column_header()));
    QVERIFY2(shown_column.value == field.value, field.name);
    const QVariant cell = model.data(model.index(0, column), Qt::DisplayRole);
    // A double goes through the same QString::number call as in shown(), so both sides round
    // alike: 100 reads "100".
    QCOMPARE(cell.userType() == QMetaType::Double ? QString::number(cell.toDouble()) : cell.toString(),
             shown(field.value(sample)));
    // An empty cell would match an empty value, so the sample has to fill the field for the
    // comparison above to mean something.
    QVERIFY2(!shown(field.value(sample)).isEmpty(), field.name);
  }
  for (const InvoiceField& field : INVOICE_FIELDS) {
    // Works on addresses: field must stay a reference into INVOICE_FIELDS, as a copy would not be
    // found in the set.
    QVERIFY2(field.compared || in_columns.contains(&field), field.name);
  }
  // Fourteen columns show a field, each a field of its own.
  QCOMPARE(in_columns.size(), 14u);
}

// What changed names exactly the compared fields, by their labels, in the catalogue's order.
void TestInvoiceFields::comparison_names_the_catalogue() {
  const Invoice before = version(1), after = version(2);
  QStringList expected;
  for (const InvoiceField& field : INVOICE_FIELDS) {
    QVERIFY2(shown(field.value(before)) != shown(field.value(after)), field.name);
    if (field.compared) expected << QString::fromUtf8(field.label);
  }
  QStringList named;
  for (const FieldChange& change : describe_changes(before, after)) {
    named << QString::fromStdString(change.label);
    QVERIFY(change.before != change.after);
  }
  QCOMPARE(named, expected);
  // The fixed count keeps two empty lists from passing as equal.
  QCOMPARE(expected.size(), 13);
  QVERIFY(describe_changes(before, before).empty());
}

QTEST_MAIN(TestInvoiceFields)
#include "tst_invoice_fields.moc"
