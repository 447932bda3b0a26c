#pragma once
// The invoice table of the search window: one row per invoice of the last search, a check
// box per row, sorting by any column, and the tint of the counterparty taxpayer check.

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>

class QMenu;
#include <array>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/exporters/check_palette.h"
#include "app/models/invoice.h"
#include "app/models/invoice_fields.h"
#include "app/models/invoice_totals.h"
#include "app/models/row_notes.h"
#include "app/utils/text_match.h"

namespace pharnel {

// What a column shows for one invoice: nothing, a text or a number.
using CellShown = FieldValue;

// The table's columns, in the order shown. Each has one row in `_COLUMNS`, at its own position.
enum InvoiceColumn : int {
  COLUMN_CHECK,
  COLUMN_STT,
  COLUMN_MST_STATUS,
  COLUMN_DATE,
  COLUMN_SELLER_MST,
  COLUMN_SELLER_NAME,
  COLUMN_BUYER_MST,
  COLUMN_BUYER_NAME,
  COLUMN_SERIES,
  COLUMN_NUMBER,
  COLUMN_KIND,
  COLUMN_BEFORE_TAX,
  COLUMN_TAX,
  COLUMN_TOTAL,
  COLUMN_PAYMENT,
  COLUMN_STATUS,
  // Not a column of the portal's list: what changed since the last search. It comes last in
  // the model, so that the columns above keep their places, and the view shows it after STT.
  COLUMN_CHANGE,
  // Columns of our own come after it, so that a saved arrangement of the others stays valid;
  // without one they show after "Trạng thái".
  COLUMN_INVOICE_STATUS,
  COLUMN_CASH,
  COLUMN_COUNT
};

// Where the view shows the change column: right after STT, in sight without scrolling.
inline constexpr int _CHANGE_VISUAL_POSITION = COLUMN_STT + 1;

struct _Column {
  InvoiceColumn column;
  // The catalogue's field the column shows, whose header and value it takes; null for the
  // columns of the program's own notes (the check box, STT, the check, the change, cash).
  const InvoiceField* field;
  const char* header;
  // What it shows of the portal's record; null for the columns of the program's notes and for
  // the check box and STT, which the model fills itself and which never sort.
  CellShown (*value)(const Invoice&);
  Qt::Alignment alignment;
  int width;  // starting width in pixels; nothing is measured over the rows
  // What the column sorts by when that is not what it shows: the moment behind a date text,
  // the number behind a number text. Null: by the value shown.
  CellShown (*sort_key)(const Invoice&) = nullptr;
  // What it shows of the row's notes (the check, the change, cash), for the columns of notes.
  CellShown (*note)(const RowNotes&) = nullptr;

  bool shows_something() const { return value || note; }
  CellShown shown(const Invoice& invoice, const RowNotes& notes) const {
    if (value) return value(invoice);
    if (note) return note(notes);
    return {};
  }
};

inline constexpr int _CHECKBOX_COLUMN = COLUMN_CHECK;
inline constexpr int _COLUMN_COUNT = COLUMN_COUNT;
inline constexpr int _MST_STATUS_COLUMN = COLUMN_MST_STATUS;
inline constexpr const char* _MST_STATUS_HEADER = "⚠️ Tình trạng NNT đối tác";
extern const std::array<_Column, COLUMN_COUNT> _COLUMNS;
extern const QColor _NEW_TEXT;
extern const QColor _CHANGED_TEXT;
extern const QColor _LEFT_OUT_TEXT;

std::string _display_date(const Invoice& invoice);
std::string _mst_check_display(const CheckNote& check);

// The rows shown are the invoices of the last search that match the quick filter (all of
// them while it is empty), in the current order. Marks are kept on hidden rows too. Each row
// has its place in the search (its position in the rows given), by which its notes and the
// actions find it whatever the order shown.
class InvoiceTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit InvoiceTableModel(QObject* parent = nullptr);

  // New rows clear the marks and the filter; `notes` are theirs, in the same order (none:
  // no notes yet).
  void set_invoices(InvoiceList invoices, RowNotesList notes = {});
  // The rows' notes changed: the same rows, in the order they were given.
  void set_notes(RowNotesList notes);
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Marks and unmarks the shown rows; marks on hidden rows stay.
  void select_all();
  void deselect_all();
  // The marked shown rows, and all shown rows, in the current order.
  InvoiceList selected_invoices() const;
  InvoiceList all_invoices() const;
  // The same, as the rows' places in the search.
  std::vector<std::size_t> selected_places() const;
  std::vector<std::size_t> shown_places() const;
  void refresh_display();
  // The invoice of a shown row, and its notes.
  const InvoicePtr& invoice_at(int row) const { return _invoices[_at(row)]; }
  const RowNotes& notes_at(int row) const { return _notes_of(_at(row)); }

  // Shows only the rows whose shown texts contain every typed word, ignoring case and
  // Vietnamese diacritics.
  void set_filter(std::string_view typed);
  // Shows only the rows marked new or changed, together with the typed filter.
  void set_changes_only(bool only);
  bool changes_only() const { return _changes_only; }
  // Shows only the purchases flagged as paid in cash at or above the threshold.
  void set_cash_only(bool only);
  bool filtered() const { return !_filter.empty() || _changes_only || _cash_only; }
  // Sums every invoice as the portal lists it, replaced and cancelled ones included.
  void set_every_status(bool every);
  bool every_status() const { return _every_status; }
  int total_count() const { return static_cast<int>(_invoices.size()); }
  // Sums over the shown rows and over the marked shown rows, exact to the cent, each
  // currency apart.
  const TotalsByCurrency& shown_totals() const;
  const TotalsByCurrency& marked_totals() const;
  // Whether a header click on `column` would reorder the rows.
  bool sorts_by(int column) const;

 signals:
  // The shown rows, the marks or the filter changed.
  void totals_changed();

 private:
  void _emit_check_column_changed();
  void _fold_row_texts();
  void _apply_filter();
  // Whether the invoice at this position is shown under the filter and the toggle.
  bool _passes(std::size_t position) const;
  // The sums read every record, so after a new result they are computed on first use, and
  // totals_changed follows on the next turn of the loop, after the first paint.
  void _sum_totals() const;
  void _ensure_totals() const;
  TotalsByCurrency _empty_totals() const;
  void _refilter();
  std::size_t _at(int row) const { return _shown[static_cast<std::size_t>(row)]; }
  const RowNotes& _notes_of(std::size_t position) const {
    static const RowNotes none;
    const std::size_t place = _places[position];
    return place < _notes.size() ? _notes[place] : none;
  }

  InvoiceList _invoices;                         // every row of the search, in the current order
  std::vector<std::size_t> _places;              // per invoice, its place in the search
  RowNotesList _notes;                           // by place in the search
  std::vector<std::string> _search_texts;        // per invoice, folded once per result
  mutable std::vector<InvoiceAmounts> _amounts;  // per invoice, once the sums are needed
  std::vector<std::size_t> _shown;               // positions in _invoices of the shown rows
  std::unordered_set<const Invoice*> _marks;     // by identity, so marks follow their rows
  TextFilter _filter{""};
  bool _changes_only = false;
  bool _cash_only = false;
  bool _every_status = false;
  mutable bool _totals_ready = true;
  mutable TotalsByCurrency _shown_totals;
  mutable TotalsByCurrency _marked_totals;
};

class InvoiceTableView : public QTableView {
  Q_OBJECT
 public:
  explicit InvoiceTableView(QWidget* parent = nullptr);

  InvoiceTableModel* model() const { return _model; }

  // Moves "Thay đổi" to just after STT. Not done at construction: a window that restores the
  // columns the user arranged keeps them as they were, and moves this one only when none were saved.
  void show_change_column_after_stt();

  void set_invoices(InvoiceList invoices, RowNotesList notes = {});
  void select_all();
  void deselect_all();
  InvoiceList selected_invoices() const;
  InvoiceList all_invoices() const;
  void refresh_display();

  // The row's menu ("Xem hóa đơn"); the caller shows and deletes it.
  QMenu* _context_menu(const QModelIndex& index);

 signals:
  // The user asked to read a row's invoice: a double click outside the check box column,
  // Enter, or the row's menu. `check` is what the row shows of the taxpayer check.
  void open_requested(const InvoicePtr& invoice, const CheckNote& check);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void _on_clicked(const QModelIndex& index);
  // Gives `rows` the opposite of the clicked row's mark.
  void _toggle_marks(const std::set<int>& rows, int clicked);
  void _request_open(const QModelIndex& index);
  // The arrow moves only with a sort that happens: a click that does not sort puts it back.
  void _on_sort_indicator_changed(int column, Qt::SortOrder order);

  InvoiceTableModel* _model;
  int _sorted_column = -1;
  Qt::SortOrder _sorted_order = Qt::AscendingOrder;
  Qt::KeyboardModifiers _click_modifiers = Qt::NoModifier;  // of the click being handled
};

// "1.234.567": the digits grouped by three with full stops.
QString _group_thousands(long long value);

// Money as an accountant reads it: đồng without decimals unless it has cents ("1.500.000",
// "1.234,50"), another currency always to the cent ("100,00"); never in exponent form.
QString _number_text(double value, bool foreign);

// The text a cell shows: a money amount with its currency beside it when that is not đồng
// ("1.234,50 USD").
QString _shown_text(const QModelIndex& index);

}  // namespace pharnel
