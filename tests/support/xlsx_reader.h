#pragma once
// Reads back a written .xlsx for the tests: sheet names and order, cells with their kind and
// style, number formats, bold fonts, frozen panes, auto-filters and column widths.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace pharnel::testing {

struct XlsxCell {
  enum class Type { Number, Text, Blank };
  Type type = Type::Blank;
  QString value;  // the number as the file writes it, or the text
  int style = 0;
};

struct XlsxSheet {
  QString name;
  QByteArray xml;
  std::map<QString, XlsxCell> cells;  // by reference, "A1"
  QString frozen_at;                  // top-left cell of the frozen pane
  QString auto_filter;                // "A6:T6"
  std::map<int, double> widths;       // column (1-based) to width as stored in the file

  // The cell, or a Blank cell without style when the file has none there.
  XlsxCell cell(const QString& reference) const;
  // The width a program shows for the column: the stored width less the library's padding.
  double width(int column) const;
  // The texts under a header cell, from the row below `header_row` down to the first empty
  // cell; none when no cell of that row reads `header`.
  QStringList column(int header_row, const QString& header) const;
};

class XlsxWorkbook {
 public:
  // Throws std::runtime_error when the file cannot be read.
  explicit XlsxWorkbook(const QString& path);

  QStringList part_names;
  QStringList sheet_names;  // in workbook order
  int active_sheet = 0;
  std::vector<XlsxSheet> sheets;

  const XlsxSheet& sheet(const QString& name) const;
  QString number_format(int style) const;  // "General" when none
  bool bold(int style) const;
  QByteArray part(const QString& name) const;

 private:
  std::map<QString, QByteArray> parts_;
  std::vector<std::pair<int, int>> styles_;  // (numFmtId, fontId) per cellXfs entry
  std::map<int, QString> number_formats_;
  std::vector<bool> bold_fonts_;
};

// "A" is 1, "AT" is 46.
int column_number(const QString& letters);
QString column_letters(int column);

}  // namespace pharnel::testing
