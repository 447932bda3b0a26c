/*
 * Stores a window's geometry, its table header's state and the column count as three entries under
 * one key prefix, and reads them back. Geometry and header are restored independently, so one may
 * be missing without holding back the other.
 */
#include "app/ui/window_state.h"

#include <QHeaderView>
#include <QSettings>
#include <QWidget>

#include "app/ui/widgets.h"

namespace pharnel {

void save_window_state(const QWidget& window, const QHeaderView& header, int column_count,
                       const QString& key) {
  const auto settings = user_settings();
  settings->setValue(key + "/geometry", window.saveGeometry());
  settings->setValue(key + "/columns", header.saveState());
  settings->setValue(key + "/column_count", column_count);
}

bool restore_window_state(QWidget& window, QHeaderView& header, int column_count, const QString& key) {
  const auto settings = user_settings();
  const QByteArray geometry = settings->value(key + "/geometry").toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
  const QByteArray columns = settings->value(key + "/columns").toByteArray();
  // The count is compared first, so a state saved with 8 columns never reaches a header that now
  // has 9.
  return !columns.isEmpty() && settings->value(key + "/column_count").toInt() == column_count &&
         header.restoreState(columns);
}

}  // namespace pharnel
