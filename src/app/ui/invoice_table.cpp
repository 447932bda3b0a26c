/*
 * Shows invoices in a table that can be filtered, sorted, marked and summed; the view turns clicks
 * and keys into marks and open requests, the model keeps the data. The model's lists of invoices,
 * places, search texts and amounts run parallel by position, and _shown maps a view row to such a
 * position. Filtering rebuilds only _shown, while sorting permutes the lists together and then
 * rebuilds it. Marks are keyed by invoice pointer, so they survive both. Search texts and totals
 * are built when first needed, and a new result discards them along with the marks and filters.
 */
#include "app/ui/invoice_table.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>

#include "app/models/invoice_dates.h"
#include "app/models/invoice_figures.h"
#include "app/ui/texts.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "app/utils/money.h"
#include "config.h"

namespace pharnel {
namespace {

// An absent value becomes an invalid QVariant, which leaves the cell empty. Numbers stay doubles
// here and get their separators only in _shown_text.
QVariant to_variant(const CellShown& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
  if (const auto* number = std::get_if<double>(&value)) return *number;
  return {};
}

// The issue moment in seconds, so that days of different months sort as days; a date that
// cannot be read sorts by its text.
CellShown issue_moment_shown(const Invoice& invoice) {
  if (const auto moment = issue_moment(invoice))
    return std::chrono::duration<double>(moment->utc.time_since_epoch()).count();
  std::string text = issue_day_text(invoice);
  // Without any text the key is absent rather than an empty string, so ascending puts the row
  // after the dated ones.
  if (text.empty()) return {};
  return text;
}

// An invoice number of digits only sorts by its value ("9" before "10", "77" before
// "0000123"); any other text by the text.
CellShown number_value(const Invoice& invoice) {
  if (!invoice.shdon) return {};
  const std::string& text = *invoice.shdon;
  // Up to 15 digits a double holds the number exactly.
  constexpr std::size_t most_digits = 15;
  // For "0000123" start is 4, leaving 3 digits to convert. For "000" nothing but zeros is found,
  // and min turns npos into the size, 3. Leading zeros therefore do not count towards the 15
  // digits.
  const std::size_t start = std::min(text.find_first_not_of('0'), text.size());
  const bool digits = !text.empty() && text.size() - start <= most_digits &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return text;
  // With only zeros the substring would be empty and stoll would throw, so that case yields 0
  // directly.
  return static_cast<double>(text.size() == start ? 0 : std::stoll(text.substr(start)));
}

// Present values first, smallest to largest; texts by code point (UTF-8 byte order).
bool ascending(const CellShown& a, const CellShown& b) {
  const bool a_absent = std::holds_alternative<std::monostate>(a);
  const bool b_absent = std::holds_alternative<std::monostate>(b);
  // Two absent values compare as equal (false both ways), as the strict weak ordering of
  // std::stable_sort requires.
  if (a_absent || b_absent) return !a_absent && b_absent;
  // One column can mix kinds, such as readable dates as seconds and unreadable ones as text. They
  // are grouped by kind and never compared with each other, so the std::get calls below always
  // find the type they ask for.
  if (a.index() != b.index()) return a.index() < b.index();
  if (const auto* text = std::get_if<std::string>(&a)) return *text < std::get<std::string>(b);
  return std::get<double>(a) < std::get<double>(b);
}

// The check box of a row flips only through the view's click handler, so a click on the
// box itself is not counted twice.
class _NoToggleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (index.column() == COLUMN_CHECK) return false;
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class has already put its own rendering of the double into the text; it is replaced
    // by the grouped figure. Cells without a display value are left alone and stay empty.
    if (option->features & QStyleOptionViewItem::HasDisplay) option->text = _shown_text(index);
  }
};

QString _change_tooltip(const InvoiceChange& change) {
  switch (change.kind) {
    case ChangeKind::NEW:
      return "Mới: lần tra cứu trước của ngày này không có hóa đơn này.";
    case ChangeKind::CHANGED:
      // The field changes arrive as one line joined by "; ", and each gets a line of its own in
      // the tooltip.
      return "Đã đổi so với lần tra cứu trước:\n" + change_details_text(change.fields).replace("; ", "\n");
    case ChangeKind::VANISHED:
      return "Không còn trên cổng: " + vanished_seen_text(change);
    case ChangeKind::NONE:
      break;
  }
  return {};
}

std::string _cash_review_tooltip() {
  return "Thanh toán tiền mặt, cùng người bán trong ngày từ " + format_count_vn(CASH_PURCHASE_REVIEW_DONG) +
         " đồng (gồm thuế): từ 01/07/2025 thuế GTGT đầu vào chỉ được khấu trừ khi thanh toán không dùng tiền "
         "mặt. "
         "Cần xem lại, chưa phải kết luận.";
}

// The foreign currency of a row's amounts, for the cells that show one.
constexpr int _CURRENCY_ROLE = Qt::UserRole + 1;

}  // namespace

namespace {

constexpr Qt::Alignment _TEXT = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment _MONEY = Qt::AlignRight | Qt::AlignVCenter;

// A column that shows a field of the catalogue, under the field's header.
constexpr _Column _field_column(InvoiceColumn column, InvoiceFieldId id, Qt::Alignment alignment, int width,
                                CellShown (*sort_key)(const Invoice&) = nullptr) {
  // The table keeps a pointer to the catalogue entry and is itself constexpr, so the entry must be
  // a constant with static storage. A null sort_key makes sort use the shown value instead.
  const InvoiceField& field = invoice_field(id);
  return {column, &field, field.column_header(), field.value, alignment, width, sort_key};
}

// One row per column: its name, header, shown value, alignment and starting width.
constexpr auto _COLUMN_TABLE = std::to_array<_Column>({
    {COLUMN_CHECK, nullptr, "", nullptr, _TEXT, 28},
    {COLUMN_STT, nullptr, "STT", nullptr, _TEXT, 45},
    {COLUMN_MST_STATUS, nullptr, _MST_STATUS_HEADER, nullptr, _TEXT, 190, nullptr,
     [](const RowNotes& notes) -> CellShown { return _mst_check_display(notes.check); }},
    _field_column(COLUMN_DATE, InvoiceFieldId::ISSUE_DAY, _TEXT, 85, issue_moment_shown),
    _field_column(COLUMN_SELLER_MST, InvoiceFieldId::SELLER_TAX_CODE, _TEXT, 105),
    _field_column(COLUMN_SELLER_NAME, InvoiceFieldId::SELLER_NAME, _TEXT, 240),
    _field_column(COLUMN_BUYER_MST, InvoiceFieldId::BUYER_TAX_CODE, _TEXT, 105),
    _field_column(COLUMN_BUYER_NAME, InvoiceFieldId::BUYER_NAME, _TEXT, 200),
    _field_column(COLUMN_SERIES, InvoiceFieldId::SERIES, _TEXT, 80),
    _field_column(COLUMN_NUMBER, InvoiceFieldId::NUMBER, _TEXT, 80, number_value),
    _field_column(COLUMN_KIND, InvoiceFieldId::KIND, _TEXT, 90),
    _field_column(COLUMN_BEFORE_TAX, InvoiceFieldId::BEFORE_TAX, _MONEY, 120),
    _field_column(COLUMN_TAX, InvoiceFieldId::TAX, _MONEY, 100),
    _field_column(COLUMN_TOTAL, InvoiceFieldId::TOTAL, _MONEY, 120),
    _field_column(COLUMN_PAYMENT, InvoiceFieldId::PAYMENT, _TEXT, 140),
    _field_column(COLUMN_STATUS, InvoiceFieldId::PROCESSING_STATUS, _TEXT, 170),
    // Unmarked rows show nothing, so that sorting puts the marked ones first.
    {COLUMN_CHANGE, nullptr, "Thay đổi", nullptr, _TEXT, 75, nullptr,
     [](const RowNotes& notes) -> CellShown {
       if (notes.change.kind == ChangeKind::NONE) return {};
       return notes.change.label();
     }},
    _field_column(COLUMN_INVOICE_STATUS, InvoiceFieldId::INVOICE_STATUS, _TEXT, 150),
    {COLUMN_CASH, nullptr, "Tiền mặt ≥ ngưỡng", nullptr, _TEXT, 110, nullptr,
     [](const RowNotes& notes) -> CellShown {
       if (!notes.cash_review) return {};
       return std::string("💵 Tiền mặt");
     }},
});

// to_array takes its size from the rows written above, so a forgotten or extra row would otherwise
// go unnoticed until here.
static_assert(_COLUMN_TABLE.size() == COLUMN_COUNT, "one row in the column table per InvoiceColumn");
// _column indexes the table directly by column number; a row out of place would show one column's
// values under another's number.
static_assert(
    [] {
      for (std::size_t i = 0; i < _COLUMN_TABLE.size(); ++i) {
        if (_COLUMN_TABLE[i].column != static_cast<int>(i)) return false;
      }
      return true;
    }(),
    "the column table's rows follow the order of InvoiceColumn");

// There is no range check here, so callers must have checked the column first, as headerData,
// sorts_by and data do.
const _Column& _column(int column) {
  return _COLUMNS[static_cast<std::size_t>(column)];
}

}  // namespace

const std::array<_Column, COLUMN_COUNT> _COLUMNS = _COLUMN_TABLE;

const QColor _NEW_TEXT(21, 101, 192);
const QColor _CHANGED_TEXT(173, 20, 87);
const QColor _LEFT_OUT_TEXT(150, 150, 150);

std::string _display_date(const Invoice& invoice) {
  return issue_day_text(invoice);
}

std::string _mst_check_display(const CheckNote& check) {
  // A failed check comes before any status still stored, so an older verdict is not shown as the
  // current one.
  if (check.failed) return "🔁 Kiểm tra thất bại - thử lại";
  // The verdict and its text are needed together; with either one missing the cell stays empty and
  // counts as absent when sorting.
  if (!check.risky || !check.status || check.status->empty()) return {};
  return (*check.risky ? "❌ " : "✅ ") + *check.status;
}

QString _group_thousands(long long value) {
  return QString::fromStdString(format_count_vn(value));
}

QString _number_text(double value, bool foreign) {
  return QString::fromStdString(
      format_amount_vn(value, foreign ? AmountCurrency::FOREIGN : AmountCurrency::DONG));
}

QString _shown_text(const QModelIndex& index) {
  const QVariant value = index.data(Qt::DisplayRole);
  // Only doubles are amounts. Everything else, such as the row number or a name, goes out as it
  // is; a foreign amount is followed by a space and its currency.
  if (value.userType() != QMetaType::Double) return value.toString();
  const QString currency = index.data(_CURRENCY_ROLE).toString();
  QString text = _number_text(value.toDouble(), !currency.isEmpty());
  if (!currency.isEmpty()) text += ' ' + currency;
  return text;
}

InvoiceTableModel::InvoiceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Takes a new result in the order given and drops everything derived from the old one. The marks
// must go too: they are bare pointers into the old list, and a new invoice could come to lie at a
// released address. _every_status is a setting, not part of a result, and is kept.
void InvoiceTableModel::set_invoices(InvoiceList invoices, RowNotesList notes) {
  beginResetModel();
  _invoices = std::move(invoices);
  // Each place is the row's position in the list as given; sort moves the places along with the
  // rows, so callers can still find the original entry.
  _places.resize(_invoices.size());
  std::iota(_places.begin(), _places.end(), std::size_t{0});
  _notes = std::move(notes);
  _marks.clear();
  _filter = TextFilter("");
  _changes_only = false;
  _cash_only = false;
  _search_texts.clear();  // folded on the first filter of this result
  _amounts.clear();
  _apply_filter();
  endResetModel();
  // Emitted from the event loop, after this call has returned, so the summing that listeners ask
  // for does not delay the reset. With the model as context, the call is dropped if the model is
  // destroyed first.
  QTimer::singleShot(0, this, &InvoiceTableModel::totals_changed);
}

// The shown texts of every column but STT and the check box, folded once per result so
// that filtering is a plain substring test per keystroke.
void InvoiceTableModel::_fold_row_texts() {
  _search_texts.assign(_invoices.size(), {});
  _search_texts.shrink_to_fit();
  for (std::size_t i = 0; i < _invoices.size(); ++i) {
    std::string& text = _search_texts[i];
    // The same flag drives the number format in the cells, so the folded text matches what the
    // user reads on screen.
    const bool foreign = !foreign_currency(*_invoices[i]).empty();
    for (const _Column& column : _COLUMNS) {
      if (!column.shows_something()) continue;
      const CellShown value = column.shown(*_invoices[i], _notes_of(i));
      if (const auto* shown = std::get_if<std::string>(&value)) {
        append_search_field(text, *shown);
      } else if (const auto* number = std::get_if<double>(&value)) {
        // As shown, and as typed without separators: "1.500.000" and "1500000".
        std::string shown = _number_text(*number, foreign).toStdString();
        append_search_field(text, shown);
        // Only the dots go; every other character of the shown amount stays in the second
        // spelling.
        std::erase(shown, '.');
        append_search_field(text, shown);
      } else {
        append_search_field(text, {});
      }
    }
    // The currency is not part of the formatted number, so it is added separately to make foreign
    // rows findable by it.
    const std::string_view currency = foreign_currency(*_invoices[i]);
    if (!currency.empty()) append_search_field(text, currency);
  }
}

void InvoiceTableModel::_apply_filter() {
  _shown.clear();
  _shown.reserve(_invoices.size());
  if (!filtered()) {
    _shown.resize(_invoices.size());
    // With no filter in force every position is shown and row equals position; the search texts
    // are not needed.
    std::iota(_shown.begin(), _shown.end(), std::size_t{0});
  } else {
    for (std::size_t i = 0; i < _invoices.size(); ++i) {
      if (_passes(i)) _shown.push_back(i);
    }
  }
  // The totals cover the shown rows only, so each rebuild of _shown makes them stale. They are
  // summed again when next asked for.
  _totals_ready = false;
}

// Reads _search_texts only when words were typed, so a caller that sets a non-empty filter must
// fold the texts first. The three conditions combine: a row has to pass all that are in force.
bool InvoiceTableModel::_passes(std::size_t position) const {
  if (_changes_only && _notes_of(position).change.kind == ChangeKind::NONE) return false;
  if (_cash_only && !_notes_of(position).cash_review) return false;
  return _filter.empty() || _filter.matches(_search_texts[position]);
}

void InvoiceTableModel::set_changes_only(bool only) {
  if (only == _changes_only) return;
  _changes_only = only;
  _refilter();
}

void InvoiceTableModel::set_cash_only(bool only) {
  if (only == _cash_only) return;
  _cash_only = only;
  _refilter();
}

// The switches share this reset, since rows may appear or vanish anywhere in the table. The signal
// follows endResetModel, so that listeners see the new rows.
void InvoiceTableModel::_refilter() {
  beginResetModel();
  if (!_filter.empty() && _search_texts.size() != _invoices.size()) _fold_row_texts();
  _apply_filter();
  endResetModel();
  emit totals_changed();
}

// Which rows are shown does not change, so there is no reset; only the sums are redone under the
// other rule.
void InvoiceTableModel::set_every_status(bool every) {
  if (every == _every_status) return;
  _every_status = every;
  _totals_ready = false;
  emit totals_changed();
}

TotalsByCurrency InvoiceTableModel::_empty_totals() const {
  TotalsByCurrency totals;
  totals.every_status = _every_status;
  return totals;
}

// Works from const getters by filling cached members. The amounts are read from the invoices once
// per result; a size that differs from the invoice list means they have not been read yet. Later
// filters only add up the stored amounts again.
void InvoiceTableModel::_ensure_totals() const {
  if (_totals_ready) return;
  if (_amounts.size() != _invoices.size()) {
    _amounts.clear();
    _amounts.reserve(_invoices.size());
    for (const auto& invoice : _invoices) _amounts.push_back(amounts_of(*invoice));
  }
  _sum_totals();
  _totals_ready = true;
}

const TotalsByCurrency& InvoiceTableModel::shown_totals() const {
  _ensure_totals();
  return _shown_totals;
}

const TotalsByCurrency& InvoiceTableModel::marked_totals() const {
  _ensure_totals();
  return _marked_totals;
}

// Only rows both marked and shown count as marked. A mark hidden by the filter is kept and counts
// again once its row is back.
void InvoiceTableModel::_sum_totals() const {
  _shown_totals = _empty_totals();
  _marked_totals = _empty_totals();
  for (const std::size_t i : _shown) _shown_totals.add(_amounts[i]);
  if (_marks.empty()) return;
  for (const std::size_t i : _shown) {
    if (_marks.contains(_invoices[i].get())) _marked_totals.add(_amounts[i]);
  }
}

void InvoiceTableModel::set_filter(std::string_view typed) {
  TextFilter filter(typed);
  // The parsed words are compared, not the typed text: input that leaves the words as they were
  // returns before the reset, which would clear the view's selection and current cell.
  if (filter.words() == _filter.words()) return;
  beginResetModel();
  _filter = std::move(filter);
  if (_search_texts.size() != _invoices.size()) _fold_row_texts();
  _apply_filter();
  endResetModel();
  emit totals_changed();
}

bool InvoiceTableModel::sorts_by(int column) const {
  // The check box and STT keep the order.
  return column >= 0 && column < COLUMN_COUNT && _column(column).shows_something() && !_shown.empty();
}

// Reorders the lists without a model reset, so that selection and current cell follow their rows.
// Refused columns leave everything untouched.
void InvoiceTableModel::sort(int column, Qt::SortOrder order) {
  if (!sorts_by(column)) return;
  const _Column& sorted = _column(column);
  const std::size_t count = _invoices.size();

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Each row's key is computed once, not in every comparison.
  std::vector<CellShown> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    keys.push_back(sorted.sort_key ? sorted.sort_key(*_invoices[i])
                                   : sorted.shown(*_invoices[i], _notes_of(i)));
  }
  std::vector<std::size_t> order_of(count);  // new position -> old position
  std::iota(order_of.begin(), order_of.end(), std::size_t{0});
  if (order == Qt::AscendingOrder) {
    std::stable_sort(order_of.begin(), order_of.end(),
                     [&](std::size_t a, std::size_t b) { return ascending(keys[a], keys[b]); });
  } else {
    // The arguments are swapped instead of reversing an ascending result, so equal rows keep their
    // previous order here too. Sorting by seller and then by date thus leaves each day's rows in
    // seller order. Absent values come first in this direction.
    std::stable_sort(order_of.begin(), order_of.end(),
                     [&](std::size_t a, std::size_t b) { return ascending(keys[b], keys[a]); });
  }

  InvoiceList invoices;
  std::vector<std::size_t> places;
  std::vector<std::string> texts;
  std::vector<InvoiceAmounts> amounts;
  invoices.reserve(count);
  places.reserve(count);
  texts.reserve(count);
  amounts.reserve(count);
  // The inverse of order_of. With order_of {2, 0, 1} the old third row moves to the front, and
  // new_position becomes {1, 2, 0}.
  std::vector<std::size_t> new_position(count);
  for (std::size_t position = 0; position < count; ++position) {
    const std::size_t old = order_of[position];
    // Moving out is possible because order_of is a permutation: each old position is visited
    // exactly once.
    invoices.push_back(std::move(_invoices[old]));
    places.push_back(_places[old]);
    // The two caches are either unfilled or as long as the invoice list. An unfilled one stays
    // empty, so that its size still tells it has to be built.
    if (!_search_texts.empty()) texts.push_back(std::move(_search_texts[old]));
    if (!_amounts.empty()) amounts.push_back(_amounts[old]);
    new_position[old] = position;
  }
  // Persistent indexes still carry rows of the old order, so the old mapping is needed after
  // _shown has been rebuilt.
  const std::vector<std::size_t> old_shown = _shown;
  _invoices = std::move(invoices);
  _places = std::move(places);
  _search_texts = std::move(texts);
  _amounts = std::move(amounts);
  _shown.clear();
  // The filter has not changed, so the same invoices pass as before, only in another order. Totals
  // are sums over that same set and stay valid.
  for (std::size_t i = 0; i < count; ++i) {
    if (_passes(i)) _shown.push_back(i);
  }

  std::vector<int> row_of(count, -1);  // new position -> new row
  for (std::size_t row = 0; row < _shown.size(); ++row) row_of[_shown[row]] = static_cast<int>(row);
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  // Each index goes from old row to old position to new position to new row. Hidden rows keep -1
  // in row_of, but an index from the view always refers to a shown row.
  for (const QModelIndex& index : persistent) {
    const std::size_t old = old_shown[static_cast<std::size_t>(index.row())];
    moved.append(this->index(row_of[new_position[old]], index.column()));
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int InvoiceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

int InvoiceTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant InvoiceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT)
    return {};
  return QString::fromUtf8(_column(section).header);
}

Qt::ItemFlags InvoiceTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == COLUMN_CHECK) result |= Qt::ItemIsUserCheckable;
  return result;
}

QVariant InvoiceTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const std::size_t position = _at(index.row());
  const Invoice& invoice = *_invoices[position];
  const RowNotes& notes = _notes_of(position);
  const int column = index.column();
  // Asked before the column is looked at, so the tint covers the whole row, check box included.
  if (role == Qt::BackgroundRole) {
    if (const auto tint = check_outcome_background(notes.check)) return *tint;
    return {};
  }
  if (column == COLUMN_MST_STATUS && (notes.check.risky || notes.check.failed)) {
    if (role == Qt::ForegroundRole) return check_outcome_colour(notes.check);
    if (role == Qt::FontRole) {
      QFont font;
      font.setBold(true);
      return font;
    }
  }
  // Comes before the left-out case below, so a change mark keeps its own colour and tooltip even
  // on a greyed row.
  if (column == COLUMN_CHANGE && notes.change.kind != ChangeKind::NONE) {
    if (role == Qt::ToolTipRole) return _change_tooltip(notes.change);
    if (role == Qt::ForegroundRole) return notes.change.kind == ChangeKind::NEW ? _NEW_TEXT : _CHANGED_TEXT;
  }
  if (const LeftOut left_out = left_out_of_totals(invoice); left_out != LeftOut::NONE) {
    // Shown, not hidden: the accountant still sees what the portal lists.
    if (role == Qt::ForegroundRole && column != COLUMN_MST_STATUS) return _LEFT_OUT_TEXT;
    // On a left-out row this reason also takes precedence over the cash tooltip further down.
    if (role == Qt::ToolTipRole && column != COLUMN_CHANGE) {
      const std::string_view reason = left_out_reason(left_out);
      return "Không tính vào các tổng: hóa đơn " +
             QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())) + ".";
    }
  }
  if (column == COLUMN_CASH && notes.cash_review && role == Qt::ToolTipRole) {
    return QString::fromStdString(_cash_review_tooltip());
  }
  if (column == COLUMN_CHECK) {
    if (role == Qt::CheckStateRole) return _marks.contains(&invoice) ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(_column(column).alignment);
  if (role == _CURRENCY_ROLE) {
    const std::string_view currency = foreign_currency(invoice);
    if (currency.empty()) return {};
    return QString::fromStdString(shown_currency(currency));
  }
  if (role != Qt::DisplayRole) return {};
  // Numbered by view row, so STT runs from 1 without gaps whatever the sort or filter.
  if (column == COLUMN_STT) return index.row() + 1;
  return to_variant(_column(column).shown(invoice, notes));
}

bool InvoiceTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return false;
  if (index.column() != COLUMN_CHECK || role != Qt::CheckStateRole) return false;
  const std::size_t at = _at(index.row());
  const Invoice* invoice = _invoices[at].get();
  // Needed before the mark changes: it fills _amounts, which is indexed below, and a sum made
  // after the insert would already hold this row and then have it added again.
  _ensure_totals();
  if (value.toInt() == Qt::Checked) {
    // The amount is added only when the mark is new, so ticking a marked row twice does not count
    // it twice. Unmarking is guarded the same way by the result of erase.
    if (_marks.insert(invoice).second) _marked_totals.add(_amounts[at]);
  } else if (_marks.erase(invoice)) {
    _marked_totals.remove(_amounts[at]);
  }
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit totals_changed();
  return true;
}

void InvoiceTableModel::select_all() {
  _ensure_totals();
  for (const std::size_t i : _shown) _marks.insert(_invoices[i].get());
  // Every shown row is marked now, so both totals are equal and nothing has to be summed again.
  _marked_totals = _shown_totals;
  _emit_check_column_changed();
}

void InvoiceTableModel::deselect_all() {
  _ensure_totals();
  // Marks on rows the filter hides are left in place, though they do not count in the totals while
  // hidden.
  for (const std::size_t i : _shown) _marks.erase(_invoices[i].get());
  _marked_totals = _empty_totals();
  _emit_check_column_changed();
}

void InvoiceTableModel::_emit_check_column_changed() {
  // Without rows there is no valid index to report, and no mark has changed either.
  if (_shown.empty()) return;
  emit dataChanged(index(0, COLUMN_CHECK), index(rowCount() - 1, COLUMN_CHECK), {Qt::CheckStateRole});
  emit totals_changed();
}

// Returns the marked rows in the order shown. Marks hidden by the filter are left out, so the list
// agrees with marked_totals.
InvoiceList InvoiceTableModel::selected_invoices() const {
  InvoiceList selected;
  for (const std::size_t i : _shown) {
    if (_marks.contains(_invoices[i].get())) selected.push_back(_invoices[i]);
  }
  return selected;
}

InvoiceList InvoiceTableModel::all_invoices() const {
  InvoiceList shown;
  shown.reserve(_shown.size());
  for (const std::size_t i : _shown) shown.push_back(_invoices[i]);
  return shown;
}

// Positions in the list given to set_invoices, not current rows: if sorting brought the third
// invoice to the top, its entry here is still 2.
std::vector<std::size_t> InvoiceTableModel::selected_places() const {
  std::vector<std::size_t> selected;
  for (const std::size_t i : _shown) {
    if (_marks.contains(_invoices[i].get())) selected.push_back(_places[i]);
  }
  return selected;
}

std::vector<std::size_t> InvoiceTableModel::shown_places() const {
  std::vector<std::size_t> shown;
  shown.reserve(_shown.size());
  for (const std::size_t i : _shown) shown.push_back(_places[i]);
  return shown;
}

// Sorting does not reorder the notes, so a new list must follow the order in which the invoices
// were first given, not the order on screen.
void InvoiceTableModel::set_notes(RowNotesList notes) {
  _notes = std::move(notes);
  refresh_display();
}

void InvoiceTableModel::refresh_display() {
  // The check's outcome is a shown text too: the filter in force looks at it again.
  if (!_search_texts.empty()) _fold_row_texts();
  if (filtered()) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < _invoices.size(); ++i) {
      if (_passes(i)) shown.push_back(i);
    }
    // A reset costs the user the selection, so it happens only when the new notes really add or
    // remove rows. Otherwise the cells are just repainted.
    if (shown != _shown) {
      beginResetModel();
      _apply_filter();
      endResetModel();
      emit totals_changed();
      return;
    }
  }
  if (_shown.empty()) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

InvoiceTableView::InvoiceTableView(QWidget* parent)
    : QTableView(parent), _model(new InvoiceTableModel(this)) {
  setModel(_model);
  setItemDelegate(new _NoToggleDelegate(this));
  // No column is sorted until the user clicks a header.
  horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Ties the header's indicator to the model's sort and sorts at once by the current section. That
  // is -1 here, which sort refuses, so the order given is kept.
  setSortingEnabled(true);
  connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          &InvoiceTableView::_on_sort_indicator_changed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Fixed starting widths, so that nothing is measured over every row of a large result.
  for (const _Column& column : _COLUMNS) horizontalHeader()->resizeSection(column.column, column.width);
  // A new result or filter resets the header; the widths the user set are kept.
  auto kept = std::make_shared<std::vector<int>>();
  connect(_model, &QAbstractItemModel::modelAboutToBeReset, this, [this, kept] {
    kept->clear();
    for (int column = 0; column < COLUMN_COUNT; ++column)
      kept->push_back(horizontalHeader()->sectionSize(column));
  });
  // Connected after setModel, so it runs once the header has handled the reset itself; the widths
  // would be overwritten otherwise.
  connect(_model, &QAbstractItemModel::modelReset, this, [this, kept] {
    for (int column = 0; column < static_cast<int>(kept->size()); ++column) {
      horizontalHeader()->resizeSection(column, (*kept)[static_cast<std::size_t>(column)]);
    }
  });
  horizontalHeader()->setStretchLastSection(true);
  // One line per row: long names are cut, not wrapped, and read in full when widened.
  setWordWrap(false);
  // Row heights are fixed, so nothing is measured over every row of a large result.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  connect(this, &QTableView::clicked, this, &InvoiceTableView::_on_clicked);
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // Double clicks on the check box mark and unmark; elsewhere they open the invoice.
    if (index.column() != _CHECKBOX_COLUMN) _request_open(index);
  });
}

void InvoiceTableView::show_change_column_after_stt() {
  // Only the visual position changes. The logical column number stays, so the model, the column
  // table and the kept widths are unaffected.
  horizontalHeader()->moveSection(horizontalHeader()->visualIndex(COLUMN_CHANGE), _CHANGE_VISUAL_POSITION);
}

void InvoiceTableView::_request_open(const QModelIndex& index) {
  if (!index.isValid() || index.row() >= _model->rowCount()) return;
  emit open_requested(_model->invoice_at(index.row()), _model->notes_at(index.row()).check);
}

void InvoiceTableView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    _request_open(currentIndex());
    return;
  }
  // Space marks or unmarks the current row, as a click on its box does.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
    // An empty modifier set is required above, so Space with Ctrl or Shift keeps the table's usual
    // behaviour.
    _toggle_marks({currentIndex().row()}, currentIndex().row());
    return;
  }
  QTableView::keyPressEvent(event);
}

void InvoiceTableView::mouseReleaseEvent(QMouseEvent* event) {
  // The click signal carries no modifiers; it is sent from here.
  _click_modifiers = event->modifiers();
  // The base class emits clicked during this call, and _on_clicked reads the modifiers then. They
  // are cleared afterwards so that a later click signal does not see them.
  QTableView::mouseReleaseEvent(event);
  _click_modifiers = Qt::NoModifier;
}

void InvoiceTableView::_toggle_marks(const std::set<int>& rows, int clicked) {
  const QModelIndex box = _model->index(clicked, COLUMN_CHECK);
  // Read once before the loop: all rows take the opposite of the clicked box's state, instead of
  // each flipping its own. With the clicked box empty, rows already marked stay marked.
  const bool checked = _model->data(box, Qt::CheckStateRole).toInt() == Qt::Checked;
  for (const int row : rows)
    _model->setData(_model->index(row, COLUMN_CHECK), checked ? Qt::Unchecked : Qt::Checked,
                    Qt::CheckStateRole);
}

QMenu* InvoiceTableView::_context_menu(const QModelIndex& index) {
  auto* menu = new QMenu(this);
  QAction* view = menu->addAction("Xem hóa đơn");
  view->setObjectName("view_invoice_action");
  // The table can change while the menu is open. A persistent index follows its row through a sort
  // and turns invalid on a reset, in which case _request_open does nothing.
  const QPersistentModelIndex row(index);
  connect(view, &QAction::triggered, this, [this, row] { _request_open(row); });
  return menu;
}

void InvoiceTableView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (!index.isValid()) return;
  QMenu* menu = _context_menu(index);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void InvoiceTableView::set_invoices(InvoiceList invoices, RowNotesList notes) {
  _model->set_invoices(std::move(invoices), std::move(notes));
  // A new result shows its rows in the order given.
  _sorted_column = -1;
  // Blocked signals keep the indicator's change from reaching the sort and the slot below.
  const QSignalBlocker quiet(horizontalHeader());
  horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void InvoiceTableView::_on_sort_indicator_changed(int column, Qt::SortOrder order) {
  if (column == _sorted_column && order == _sorted_order) return;
  // The header has already moved its arrow when this runs. For a column the model sorts by, the
  // choice is remembered; for the check box, STT or an empty table, the arrow goes back to the
  // remembered column, silently, so that no further sort starts.
  if (_model->sorts_by(column)) {
    _sorted_column = column;
    _sorted_order = order;
    return;
  }
  const QSignalBlocker quiet(horizontalHeader());
  horizontalHeader()->setSortIndicator(_sorted_column, _sorted_order);
}
void InvoiceTableView::select_all() {
  _model->select_all();
}
void InvoiceTableView::deselect_all() {
  _model->deselect_all();
}
InvoiceList InvoiceTableView::selected_invoices() const {
  return _model->selected_invoices();
}
InvoiceList InvoiceTableView::all_invoices() const {
  return _model->all_invoices();
}
void InvoiceTableView::refresh_display() {
  _model->refresh_display();
}

void InvoiceTableView::_on_clicked(const QModelIndex& index) {
  if (!index.isValid() || index.column() != COLUMN_CHECK) return;
  std::set<int> rows{index.row()};
  // Shift-click: every row of the highlighted range takes the clicked box's new state.
  if (_click_modifiers & Qt::ShiftModifier) {
    // The selection lists one index per cell; the set reduces them to one entry per row.
    for (const QModelIndex& highlighted : selectionModel()->selectedIndexes()) rows.insert(highlighted.row());
  }
  _toggle_marks(rows, index.row());
}

}  // namespace pharnel
