/*
 * Lays out one invoice as a rich-text document: heading, parties, line table, sums per tax rate,
 * totals and statuses. fill_invoice_document clears the document, sets font and wrapping, then
 * passes one Writer through the write_ functions; its cursor carries the position, so the order of
 * calls is the order on the page. write_lines also gathers the sums that write_rate_sums prints,
 * while write_totals takes its figures from the invoice itself. The invoice's currency decides how
 * these amounts are formatted.
 */
#include "app/exporters/invoice_document.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/exporters/check_palette.h"
#include "app/exporters/excel_values.h"
#include "app/models/invoice_totals.h"
#include "app/utils/amount_words.h"
#include "app/utils/money.h"

namespace pharnel {
namespace {

// The header list sets the column count, and the widths below must follow it: they add up to 100,
// and a header added without a width would get 0.
constexpr int _LINE_COLUMNS = static_cast<int>(std::size(_LINE_HEADERS));
// Shares of the page width, in percent, in the order of _LINE_HEADERS.
constexpr double _LINE_WIDTHS[_LINE_COLUMNS] = {5, 34, 7, 6, 10, 16, 7, 15};
const QColor _HEADER_BACKGROUND(235, 238, 242);
const QColor _BORDER(120, 120, 120);

QString q(const std::string& text) {
  return QString::fromStdString(text);
}
// Absent text becomes an empty QString, which lets Writer::field leave the line out when asked to.
QString q(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

// Checking for double is enough because _ttkhac returns its numbers as double, whole ones
// included; text that did not read as a number counts as no value.
std::optional<double> number_of(const CellValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  return std::nullopt;
}

// An absent amount gives blank text, which keeps it apart from a real zero.
QString amount(const std::optional<double>& value, AmountCurrency currency) {
  return value ? q(format_amount_vn(*value, currency)) : QString();
}

QString quantity(const std::optional<double>& value) {
  return value ? q(format_quantity_vn(*value)) : QString();
}

// The invoice's own currency as a code to show and to name in words; "" for đồng, by the one
// rule that the totals use too.
std::string foreign_code(const Invoice& invoice) {
  return shown_currency(foreign_currency(invoice));
}

// An empty foreign_currency means đồng. The result selects the amount format throughout the
// document.
AmountCurrency currency_of(const Invoice& invoice) {
  return foreign_currency(invoice).empty() ? AmountCurrency::DONG : AmountCurrency::FOREIGN;
}

// Writes with a cursor that moves forward only: the document grows at its end, so the cost
// stays proportional to what is written however long the invoice is.
class Writer {
 public:
  explicit Writer(QTextDocument& document) : _cursor(&document) {
    _plain.setFontWeight(QFont::Normal);
    _bold.setFontWeight(QFont::Bold);
  }

  // A new paragraph (the document's first one is used as it is).
  void paragraph(Qt::Alignment alignment = Qt::AlignLeft, double space_before = 0) {
    QTextBlockFormat format;
    format.setAlignment(alignment);
    format.setTopMargin(space_before);
    // A QTextDocument starts with one empty block. The first paragraph formats that block, since
    // inserting another would leave a blank line at the top.
    if (_first) {
      _cursor.setBlockFormat(format);
      _first = false;
    } else {
      _cursor.insertBlock(format, _plain);
    }
  }
  void text(const QString& text, const QTextCharFormat& format) { _cursor.insertText(text, format); }
  void text(const QString& text) { _cursor.insertText(text, _plain); }
  void bold(const QString& text) { _cursor.insertText(text, _bold); }
  // "Label: value" on a line of its own; nothing when the value is empty and `always` is false.
  void field(const QString& label, const QString& value, bool always = true) {
    // With `always` left true an empty value still prints its label, so the reader sees that the
    // field is blank.
    if (value.isEmpty() && !always) return;
    paragraph();
    text(label + ": ");
    bold(value);
  }

  // A table whose first row repeats at the top of every printed page.
  QTextTable* table(int rows, int columns, const double* widths) {
    // `widths` must hold at least `columns` percentages. insertTable leaves the cursor in the
    // first cell, so the caller can start with cell() at once and has to finish with
    // after_table().
    QTextTableFormat format;
    format.setHeaderRowCount(1);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    format.setBorder(0.5);
    format.setBorderBrush(_BORDER);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // Neighbouring cells share one border line instead of drawing two side by side.
    format.setBorderCollapse(true);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setTopMargin(6);
    QList<QTextLength> constraints;
    for (int column = 0; column < columns; ++column)
      constraints.append(QTextLength(QTextLength::PercentageLength, widths[column]));
    format.setColumnWidthConstraints(constraints);
    _first = false;
    return _cursor.insertTable(rows, columns, format);
  }
  // Fills the current cell and moves to the next one.
  void cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft, bool header = false) {
    // Cells are filled row by row from the left, so a caller makes exactly rows times columns
    // calls. After the last cell there is no next one and the cursor stays there; a further call
    // would add its text to that cell.
    QTextBlockFormat block;
    block.setAlignment(alignment);
    _cursor.setBlockFormat(block);
    if (header) {
      // The background belongs to the cell format so that it fills the whole cell; in a character
      // format it would colour just the text.
      QTextTableCellFormat background;
      background.setBackground(_HEADER_BACKGROUND);
      _cursor.currentTable()->cellAt(_cursor).setFormat(background);
    }
    _cursor.insertText(text, header ? _bold : _plain);
    _cursor.movePosition(QTextCursor::NextCell);
  }
  // Leaves the table; what follows goes below it.
  void after_table() {
    // The cursor is still inside the last cell at this point; without this move the next paragraph
    // would be written into the table.
    _cursor.movePosition(QTextCursor::End);
    _first = false;
  }

 private:
  QTextCursor _cursor;
  QTextCharFormat _plain;
  QTextCharFormat _bold;
  bool _first = true;
};

void write_heading(Writer& out, const Invoice& invoice) {
  QTextCharFormat title;
  title.setFontWeight(QFont::Bold);
  // The title size is a multiple of the body size, so it follows a change of _INVOICE_FONT_POINTS.
  title.setFontPointSize(_INVOICE_FONT_POINTS * 1.6);
  out.paragraph(Qt::AlignHCenter);
  out.text(_invoice_title(invoice), title);
  // An issue date that cannot be read leaves out the whole line, not just its text.
  if (const std::string date = _issue_date_words(invoice); !date.empty()) {
    out.paragraph(Qt::AlignHCenter);
    out.text(q(date));
  }
  out.paragraph(Qt::AlignHCenter, 4);
  out.text("Ký hiệu mẫu số: ");
  out.bold(q(invoice.khmshdon));
  out.text("    Ký hiệu: ");
  out.bold(q(invoice.khhdon));
  out.text("    Số: ");
  out.bold(q(invoice.shdon));
  if (invoice.mhdon && !invoice.mhdon->empty()) {
    out.paragraph(Qt::AlignHCenter);
    out.text("Mã của cơ quan thuế: " + q(invoice.mhdon));
  }
}

// Seller first, then buyer. The fields here keep their labels even when the invoice has no value
// for them.
void write_parties(Writer& out, const Invoice& invoice) {
  out.paragraph(Qt::AlignLeft, 8);
  out.text("Đơn vị bán hàng: ");
  out.bold(q(invoice.nbten));
  out.field("Mã số thuế", q(invoice.nbmst));
  out.field("Địa chỉ", q(invoice.nbdchi));

  out.paragraph(Qt::AlignLeft, 8);
  out.text("Người mua / Đơn vị mua hàng: ");
  out.bold(q(invoice.buyer_name_label()));
  out.field("Mã số thuế", q(invoice.nmmst));
  out.field("Địa chỉ", q(invoice.nmdchi));
  out.field("Hình thức thanh toán", q(invoice.payment_method_label()));
  const std::string foreign = foreign_code(invoice);
  QString currency = foreign.empty() ? QString("VND") : QString::fromStdString(foreign);
  // The exchange rate is shown for a foreign currency alone; a rate stored on a đồng invoice is
  // not printed.
  if (!foreign.empty() && invoice.tgia) currency += "    Tỷ giá: " + quantity(invoice.tgia);
  out.field("Đơn vị tiền tệ", currency);
}

// Per rate: the amounts and the taxes of the lines, exact to the cent, in order of first use.
struct RateSums {
  std::string rate;
  CentsSum before_tax;
  CentsSum tax;
};

// Writes one row per line and returns the sums per rate. The cells below must stay in the order of
// _LINE_HEADERS and _LINE_WIDTHS. With no lines the table has its header row alone and the result
// is empty.
std::vector<RateSums> write_lines(Writer& out, const std::vector<InvoiceLineItem>& lines,
                                  AmountCurrency currency) {
  std::vector<RateSums> sums;
  out.table(static_cast<int>(lines.size()) + 1, _LINE_COLUMNS, _LINE_WIDTHS);
  for (const char* header : _LINE_HEADERS) out.cell(QString::fromUtf8(header), Qt::AlignHCenter, true);
  int number = 0;
  for (const auto& line : lines) {
    // The printed rate is also the grouping key, so lines whose rates look the same share a sum,
    // and lines without a rate form a group with an empty name.
    const std::string rate = _line_tax_rate(line);
    const std::optional<double> tax = _line_tax(line);
    out.cell(QString::number(++number), Qt::AlignHCenter);
    out.cell(q(line.ten));
    out.cell(q(line.dvtinh), Qt::AlignHCenter);
    out.cell(quantity(line.sluong), Qt::AlignRight);
    out.cell(quantity(line.dgia), Qt::AlignRight);
    out.cell(amount(line.thtien, currency), Qt::AlignRight);
    out.cell(q(rate), Qt::AlignHCenter);
    out.cell(amount(tax, currency), Qt::AlignRight);
    // A handful of rates at most, so a plain search is the cheapest lookup.
    auto bucket = std::find_if(sums.begin(), sums.end(), [&](const RateSums& s) { return s.rate == rate; });
    // insert may move the stored elements, so the iterator it returns replaces the old one before
    // the sums are used.
    if (bucket == sums.end()) bucket = sums.insert(sums.end(), RateSums{rate, {}, {}});
    bucket->before_tax.add(to_cents(line.thtien));
    bucket->tax.add(to_cents(tax));
  }
  out.after_table();
  return sums;
}

void write_rate_sums(Writer& out, const std::vector<RateSums>& sums, AmountCurrency currency) {
  static constexpr double widths[] = {25, 25, 25, 25};
  out.table(static_cast<int>(sums.size()) + 1, 4, widths);
  for (const char* header : {"Thuế suất", "Cộng tiền chưa thuế", "Tiền thuế", "Cộng"})
    out.cell(QString::fromUtf8(header), Qt::AlignHCenter, true);
  for (const auto& sum : sums) {
    // The row total is built in cents from a copy of the sum before tax, so it matches the two
    // amounts beside it: 1000.50 and 80.04 give 1080.54.
    CentsSum total = sum.before_tax;
    total.add(sum.tax.cents());
    out.cell(sum.rate.empty() ? QString("Không ghi") : q(sum.rate), Qt::AlignHCenter);
    out.cell(amount(sum.before_tax.value(), currency), Qt::AlignRight);
    out.cell(amount(sum.tax.value(), currency), Qt::AlignRight);
    out.cell(amount(total.value(), currency), Qt::AlignRight);
  }
  out.after_table();
}

// Prints the invoice's stated totals. They are not compared with the sums of the lines, so the two
// can differ on the page. The amounts before tax, of tax and to pay keep their labels even when
// absent; discount and fee appear only when present and not zero.
void write_totals(Writer& out, const Invoice& invoice) {
  const AmountCurrency currency = currency_of(invoice);
  out.paragraph(Qt::AlignRight, 6);
  out.text("Cộng tiền hàng (chưa thuế): ");
  out.bold(amount(invoice.tgtcthue, currency));
  if (invoice.ttcktmai && *invoice.ttcktmai != 0) {
    out.paragraph(Qt::AlignRight);
    out.text("Tổng tiền chiết khấu thương mại: ");
    out.bold(amount(invoice.ttcktmai, currency));
  }
  if (invoice.tgtphi && *invoice.tgtphi != 0) {
    out.paragraph(Qt::AlignRight);
    out.text("Tổng tiền phí: ");
    out.bold(amount(invoice.tgtphi, currency));
  }
  out.paragraph(Qt::AlignRight);
  out.text("Tiền thuế GTGT: ");
  out.bold(amount(invoice.tgtthue, currency));
  out.paragraph(Qt::AlignRight);
  out.text("Tổng tiền thanh toán: ");
  out.bold(amount(invoice.tgtttbso, currency));

  // The total is in the invoice's own currency; a đồng figure of a foreign-currency invoice is
  // only ever the total times its exchange rate, labelled so.
  const std::string foreign = foreign_code(invoice);
  // A missing, zero or negative rate leaves the conversion out. The product is rounded to whole
  // đồng: 10.01 at 25450.5 is 254759.505, shown as 254760.
  if (!foreign.empty() && invoice.tgtttbso && invoice.tgia && *invoice.tgia > 0) {
    out.paragraph(Qt::AlignRight);
    out.text("Quy đổi ra đồng (tỷ giá " + quantity(invoice.tgia) + "): ");
    out.bold(amount(std::round(*invoice.tgtttbso * *invoice.tgia), AmountCurrency::DONG) + " đồng");
  }

  // The portal's own words when it gives them; else the total in words, in its currency.
  out.paragraph(Qt::AlignLeft, 6);
  out.text(_WORDS_LABEL);
  QTextCharFormat words;
  words.setFontWeight(QFont::Bold);
  words.setFontItalic(true);
  // Words made of blanks alone count as absent, so the total is spelled out instead. With neither
  // words nor a total, the label stands alone.
  if (invoice.tgtttbchu && !QString::fromStdString(*invoice.tgtttbchu).trimmed().isEmpty()) {
    out.text(q(invoice.tgtttbchu).trimmed(), words);
  } else if (invoice.tgtttbso) {
    // foreign_code is empty for đồng, so the currency code has to be supplied here.
    out.text(q(amount_in_words(to_cents(invoice.tgtttbso), foreign.empty() ? "VND" : foreign)), words);
  }
}

void write_statuses(Writer& out, const Invoice& invoice, const CheckNote& check) {
  out.paragraph(Qt::AlignLeft, 8);
  out.text("Trạng thái hóa đơn: ");
  out.bold(q(invoice.tthai_label()));
  out.field("Trạng thái xử lý", q(invoice.ttxly_label()));
  // The text and its colour come from the same check, and a check with no outcome yet adds no
  // line.
  if (const auto outcome = _check_outcome_text(check)) {
    QTextCharFormat coloured;
    coloured.setFontWeight(QFont::Bold);
    coloured.setForeground(check_outcome_colour(check));
    out.paragraph();
    out.text("Tình trạng NNT đối tác: ");
    out.text(q(*outcome), coloured);
  }
  // Passing false drops these last two lines when they have no value.
  out.field("Mã tra cứu", q(invoice.mtdtchieu), false);
  out.field("Ghi chú", q(invoice.gchu), false);
}

}  // namespace

// tsuat is a fraction: 0.08 is multiplied by 100 and shown as 8 with "%". A tsuat of 0 is still a
// value and wins over the text in ltsuat, which is used as it stands.
std::string _line_tax_rate(const InvoiceLineItem& line) {
  if (line.tsuat) return format_quantity_vn(*line.tsuat * 100, 2) + "%";
  return line.ltsuat.value_or("");
}

// The "VATAmountOC" extra comes first, whether stored as a number or as numeric text, and a 0
// there counts. The "tthue" member is the fallback and must be a JSON number; text in it is
// ignored.
std::optional<double> _line_tax(const InvoiceLineItem& line) {
  if (const auto tax = number_of(_ttkhac(line.ttkhac, "VATAmountOC"))) return tax;
  const auto member = line.extra.find("tthue");
  if (member != line.extra.end() && member->is_number()) return member->get<double>();
  return std::nullopt;
}

// A name that is absent or blank gives the general title; otherwise the trimmed name is put in
// capitals.
QString _invoice_title(const Invoice& invoice) {
  const QString kind = q(invoice.thdon).trimmed();
  return kind.isEmpty() ? QString("HÓA ĐƠN") : kind.toUpper();
}

std::string _issue_date_words(const Invoice& invoice) {
  const auto date = issue_day(invoice);
  if (!date) return {};
  char text[64];
  // Day and month are padded to two digits, as in "Ngày 05 tháng 03 năm 2024". That is 28 bytes in
  // UTF-8, where the accented letters take two each, so the buffer has room.
  std::snprintf(text, sizeof text, "Ngày %02u tháng %02u năm %04d", static_cast<unsigned>(date->day()),
                static_cast<unsigned>(date->month()), static_cast<int>(date->year()));
  return text;
}

// The order of the tests matters: a failed check hides any status it still carries, and an unset
// `risky` means there is nothing to show. After that the status text is used, with a default when
// empty, and a risky result gets the suffix " (rủi ro)".
std::optional<std::string> _check_outcome_text(const CheckNote& check) {
  if (check.failed) return "Kiểm tra thất bại - thử lại";
  if (!check.risky) return std::nullopt;
  const std::string status = check.status.value_or("");
  if (!*check.risky) return status.empty() ? "Không có rủi ro" : status;
  return (status.empty() ? std::string("Không rõ trạng thái") : status) + " (rủi ro)";
}

void fill_invoice_document(QTextDocument& document, const Invoice& invoice, const CheckNote& check) {
  // Clearing first lets the same document be filled again without the previous invoice staying in
  // it.
  document.clear();
  QFont font(_INVOICE_FONT_FAMILY);
  font.setPointSizeF(_INVOICE_FONT_POINTS);
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  // Break lines between words only: an amount split after "63.700.000,0" reads as another figure.
  QTextOption wrapping = document.defaultTextOption();
  wrapping.setWrapMode(QTextOption::WordWrap);
  document.setDefaultTextOption(wrapping);
  Writer out(document);
  write_heading(out, invoice);
  write_parties(out, invoice);
  // Stands in for an absent line list. It must be a named const vector: both sides of the choice
  // below are then lvalues of one type, and the invoice's lines are passed without a copy.
  const std::vector<InvoiceLineItem> none;
  const AmountCurrency currency = currency_of(invoice);
  const auto sums = write_lines(out, invoice.hdhhdvu ? *invoice.hdhhdvu : none, currency);
  // Without lines there are no rates to sum, and the table would be a bare header row.
  if (!sums.empty()) write_rate_sums(out, sums, currency);
  write_totals(out, invoice);
  write_statuses(out, invoice, check);
}

}  // namespace pharnel
