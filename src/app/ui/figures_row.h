#pragma once
// The row over the sums: which rows they count (only the cash purchases to look at, or every
// invoice as the portal lists it), the quiet line of the prefetch, and which store is in use
// with the way to the office store.

#include <QWidget>

#include "app/models/invoice.h"

class QCheckBox;

namespace pharnel {

class InvoiceTableModel;
class SearchController;

class FiguresRow : public QWidget {
  Q_OBJECT
 public:
  FiguresRow(InvoiceTableModel& model, SearchController& controller, QWidget* parent = nullptr);

  // A new search: the toggles start afresh; only purchases have cash purchases to look at.
  void reset(InvoiceType shown);

  QCheckBox* cash_only_check;     // shows only the cash purchases to look at
  QCheckBox* every_status_check;  // sums every invoice as the portal lists it
};

}  // namespace pharnel
