#pragma once
// A window's size and place and its table's columns, kept between starts.

#include <QString>

class QHeaderView;
class QWidget;

namespace pharnel {

// Keeps them under `key` in the user's settings.
void save_window_state(const QWidget& window, const QHeaderView& header, int column_count,
                       const QString& key);
// Puts back what was kept under `key`. The first start keeps the built size; a header kept for
// another set of columns is not applied. False when no header was put back.
bool restore_window_state(QWidget& window, QHeaderView& header, int column_count, const QString& key);

}  // namespace pharnel
