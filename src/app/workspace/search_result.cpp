/*
 * Keeps the shown rows and their notes in step, one note per row at the same index. Both `replace`
 * and `forget` raise the generation, by which callers detect late outcomes; the setters do not
 * check it themselves, so callers ask `current()` first.
 */
#include "app/workspace/search_result.h"

namespace pharnel {

void SearchResult::replace(const SearchChoice& choice, InvoiceList rows, RowNotesList notes) {
  ++_generation;
  _choice = choice;
  _rows = std::move(rows);
  _notes = std::move(notes);
  // Missing notes are filled with default ones: 3 rows passed with no notes get 3 empty notes.
  _notes.resize(_rows.size());
  _vanished.clear();
}

void SearchResult::forget() {
  ++_generation;
  _choice.reset();
  _rows.clear();
  _notes.clear();
  _vanished.clear();
}

InvoiceList SearchResult::rows_at(const std::vector<std::size_t>& places) const {
  InvoiceList rows;
  rows.reserve(places.size());
  for (const std::size_t place : places) {
    // A place past the end is skipped, and `checks_at` does the same, so the two lists still pair
    // up.
    if (place < _rows.size()) rows.push_back(_rows[place]);
  }
  return rows;
}

std::vector<CheckNote> SearchResult::checks_at(const std::vector<std::size_t>& places) const {
  std::vector<CheckNote> checks;
  checks.reserve(places.size());
  for (const std::size_t place : places) {
    if (place < _notes.size()) checks.push_back(_notes[place].check);
  }
  return checks;
}

void SearchResult::set_changes(std::vector<InvoiceChange> marks, std::vector<VanishedInvoice> vanished) {
  for (std::size_t i = 0; i < marks.size() && i < _notes.size(); ++i) _notes[i].change = std::move(marks[i]);
  _vanished = std::move(vanished);
}

void SearchResult::set_checks(const std::vector<std::size_t>& places, std::vector<CheckNote> checks) {
  for (std::size_t i = 0; i < places.size() && i < checks.size(); ++i) {
    if (places[i] < _notes.size()) _notes[places[i]].check = std::move(checks[i]);
  }
}

}  // namespace pharnel
