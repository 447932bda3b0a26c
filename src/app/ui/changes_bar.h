#pragma once
// The line under the buttons after a search: what changed since the last search of the same
// days, the way to the invoices gone from the portal, and the toggle that shows only new and
// changed rows. A short search says there that it is short instead.

#include <QFrame>
#include <QString>
#include <vector>

#include "app/services/change_service.h"
#include "app/workspace/search_result.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pharnel {

class ChangesBar : public QFrame {
  Q_OBJECT
 public:
  // The invoices gone are read from `result` when the user asks for them.
  explicit ChangesBar(const SearchResult& result, QWidget* parent = nullptr);

  // The comparison runs.
  void show_comparing();
  // The portal returned fewer rows than it announced: nothing is compared.
  void show_short(const QString& text);
  // The comparison's outcome; the invoices gone are shown on demand in a dialog.
  void show_changes(const SearchChanges& changes);
  // A new search or another company: no line, the toggle off without a signal.
  void reset();

  QCheckBox* changes_only_check() const { return _changes_only; }

 signals:
  void changes_only_toggled(bool only);

 private:
  void _show_text(const QString& text);
  void _show_vanished();

  QLabel* _label;
  QPushButton* _vanished_button;
  QCheckBox* _changes_only;
  const SearchResult& _result;
};

}  // namespace pharnel
