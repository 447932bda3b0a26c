/*
 * Unpacks a whole .xlsx into memory and parses its XML into sheets, cells and styles, all in the
 * constructor of XlsxWorkbook. The order matters: the relationships tell which part holds each
 * sheet, the workbook part gives the sheets in order, and the shared strings must be known before
 * the cells that point into them. A cell keeps only a style index; number_format() and bold()
 * follow it through styles_ to the format or the font. After construction the lookups read memory
 * alone.
 */
#include "xlsx_reader.h"

#include <zip.h>

#include <QXmlStreamReader>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace pharnel::testing {
namespace {

std::map<QString, QByteArray> read_zip(const QString& path) {
  int error = 0;
  // ZIP_CHECKCONS adds consistency checks, so a damaged archive fails here instead of giving odd
  // parts later.
  zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) throw std::runtime_error("cannot open zip " + path.toStdString());
  // zip_discard closes the archive without writing anything back, also when an exception leaves
  // the function.
  std::unique_ptr<zip_t, void (*)(zip_t*)> closer(archive, zip_discard);
  std::map<QString, QByteArray> parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (!file) throw std::runtime_error("cannot open zip entry");
    QByteArray data;
    char buffer[65536];
    // Declared outside the loop because its last value tells the end of the entry (0) from a read
    // error (negative).
    zip_int64_t read;
    while ((read = zip_fread(file, buffer, sizeof buffer)) > 0) data.append(buffer, read);
    zip_fclose(file);
    if (read < 0) throw std::runtime_error("cannot read zip entry");
    parts[QString::fromUtf8(zip_get_name(archive, i, 0))] = data;
  }
  return parts;
}

// Formats a file may use by id alone, without a numFmt entry; number_format() shows an id found in
// neither place as "builtin:ID".
const std::map<int, QString> BUILT_IN_FORMATS = {{0, "General"}, {1, "0"},        {2, "0.00"},
                                                 {3, "#,##0"},   {4, "#,##0.00"}, {49, "@"}};

}  // namespace

QStringList XlsxSheet::column(int header_row, const QString& header) const {
  int found = 0;
  // Looks at columns 1 to 60 (A to BH) and stops at the first match, so of two equal headers the
  // left one counts.
  for (int c = 1; c <= 60 && !found; ++c) {
    if (cell(column_letters(c) + QString::number(header_row)).value == header) found = c;
  }
  QStringList values;
  if (!found) return values;
  // Needs no last row: a cell the file lacks reads as Blank and ends the loop, and so does one
  // that holds only a style.
  for (int row = header_row + 1;; ++row) {
    const XlsxCell at = cell(column_letters(found) + QString::number(row));
    if (at.type == XlsxCell::Type::Blank) break;
    values << at.value;
  }
  return values;
}

// Base 26 with digits 1 to 26: "AT" is 1 * 26 + 20 = 46. Reading stops at the first character that
// is no letter, so "AT6" gives 46 too. Expects capital letters.
int column_number(const QString& letters) {
  int number = 0;
  for (QChar c : letters) {
    if (!c.isLetter()) break;
    number = number * 26 + (c.toLatin1() - 'A' + 1);
  }
  return number;
}

QString column_letters(int column) {
  QString letters;
  // The digits have no zero, hence n - 1: for 46, 45 % 26 = 19 gives "T", then 45 / 26 = 1 gives
  // "A" in front. Zero gives an empty text.
  for (int n = column; n > 0; n = (n - 1) / 26) letters.prepend(QChar('A' + (n - 1) % 26));
  return letters;
}

XlsxCell XlsxSheet::cell(const QString& reference) const {
  const auto found = cells.find(reference);
  return found == cells.end() ? XlsxCell{} : found->second;
}

double XlsxSheet::width(int column) const {
  // Gives -1 for a column without a width in the file; a stored 12.71 gives 12.
  const auto found = widths.find(column);
  // The file holds the width plus the padding of about 0.71, rounded to the pixel grid.
  return found == widths.end() ? -1 : std::round((found->second - 0.71) * 100) / 100;
}

XlsxWorkbook::XlsxWorkbook(const QString& path) : parts_(read_zip(path)) {
  for (const auto& [name, data] : parts_) part_names << name;

  std::map<QString, QString> targets;  // relationship id to part
  {
    QXmlStreamReader xml(part("xl/_rels/workbook.xml.rels"));
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == u"Relationship") {
        // Targets are taken as relative to the folder xl, so "worksheets/sheet1.xml" becomes
        // "xl/worksheets/sheet1.xml".
        targets[xml.attributes().value("Id").toString()] =
            "xl/" + xml.attributes().value("Target").toString();
      }
    }
  }
  {
    QXmlStreamReader xml(part("xl/workbook.xml"));
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == u"workbookView" && xml.attributes().hasAttribute("activeTab")) {
        active_sheet = xml.attributes().value("activeTab").toInt();
      } else if (xml.name() == u"sheet") {
        XlsxSheet sheet;
        sheet.name = xml.attributes().value("name").toString();
        const QString id =
            xml.attributes()
                .value("http://schemas.openxmlformats.org/officeDocument/2006/relationships", "id")
                .toString();
        sheet.xml = part(targets.at(id));
        sheet_names << sheet.name;
        sheets.push_back(sheet);
      }
    }
  }
  QStringList shared_strings;
  // A workbook without shared texts may lack this part, and part() throws on a missing one.
  if (parts_.count("xl/sharedStrings.xml")) {
    QXmlStreamReader xml(part("xl/sharedStrings.xml"));
    while (!xml.atEnd()) {
      xml.readNext();
      // Each entry gets its place even when empty, since cells refer to entries by position; the
      // runs of a formatted text are joined into one.
      if (xml.isStartElement() && xml.name() == u"si") shared_strings << QString();
      if (xml.isStartElement() && xml.name() == u"t") shared_strings.last() += xml.readElementText();
    }
  }
  {
    QXmlStreamReader xml(part("xl/styles.xml"));
    // The list being read: xf stands in both cellStyleXfs and cellXfs, but cells index only the
    // latter, and font counts only inside fonts.
    QString section;
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      const auto name = xml.name();
      const auto attributes = xml.attributes();
      if (name == u"fonts" || name == u"cellXfs" || name == u"cellStyleXfs" || name == u"numFmts") {
        section = name.toString();
      } else if (name == u"numFmt") {
        number_formats_[attributes.value("numFmtId").toInt()] = attributes.value("formatCode").toString();
      } else if (name == u"font" && section == "fonts") {
        bold_fonts_.push_back(false);
      } else if (name == u"b" && section == "fonts") {
        // A b element without "val" means bold; only "0" switches it off.
        bold_fonts_.back() = attributes.value("val") != u"0";
      } else if (name == u"xf" && section == "cellXfs") {
        styles_.emplace_back(attributes.value("numFmtId").toInt(), attributes.value("fontId").toInt());
      }
    }
  }
  for (auto& sheet : sheets) {
    QXmlStreamReader xml(sheet.xml);
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      const auto attributes = xml.attributes();
      if (xml.name() == u"pane" && attributes.value("state") == u"frozen") {
        sheet.frozen_at = attributes.value("topLeftCell").toString();
      } else if (xml.name() == u"autoFilter") {
        sheet.auto_filter = attributes.value("ref").toString();
      } else if (xml.name() == u"col") {
        // One col element can cover a range: min 2 and max 4 set columns 2, 3 and 4.
        for (int c = attributes.value("min").toInt(); c <= attributes.value("max").toInt(); ++c) {
          sheet.widths[c] = attributes.value("width").toDouble();
        }
      } else if (xml.name() == u"c") {
        XlsxCell cell;
        const QString reference = attributes.value("r").toString();
        // The type decides how v is read: "s" is an index into the shared strings, "str" the text
        // itself, anything else a number. A cell with neither v nor t stays Blank but keeps its
        // style.
        const QString type = attributes.value("t").toString();
        cell.style = attributes.value("s").toInt();
        // Runs to the end tag of this cell; readElementText() consumes the end tags of v and t, so
        // they are not seen here.
        while (!(xml.isEndElement() && xml.name() == u"c") && !xml.atEnd()) {
          xml.readNext();
          if (!xml.isStartElement()) continue;
          if (xml.name() == u"v") {
            const QString v = xml.readElementText();
            if (type == "s") {
              cell.type = XlsxCell::Type::Text;
              cell.value = shared_strings.at(v.toInt());
            } else if (type == "str") {
              cell.type = XlsxCell::Type::Text;
              cell.value = v;
            } else {
              cell.type = XlsxCell::Type::Number;
              cell.value = v;
            }
          } else if (xml.name() == u"t") {
            cell.type = XlsxCell::Type::Text;
            cell.value += xml.readElementText();
          }
        }
        sheet.cells[reference] = cell;
      }
    }
    // The reader leaves its loop on malformed XML just as at the end, so without this check a
    // broken sheet would pass for a short one.
    if (xml.hasError()) throw std::runtime_error("bad sheet XML: " + xml.errorString().toStdString());
  }
}

const XlsxSheet& XlsxWorkbook::sheet(const QString& name) const {
  for (const auto& sheet : sheets) {
    if (sheet.name == name) return sheet;
  }
  throw std::runtime_error("no sheet " + name.toStdString());
}

QString XlsxWorkbook::number_format(int style) const {
  // A style beyond the list falls back to format 0, which is "General" unless the file defines it
  // otherwise.
  const int id = style < static_cast<int>(styles_.size()) ? styles_[style].first : 0;
  if (number_formats_.count(id)) return number_formats_.at(id);
  return BUILT_IN_FORMATS.count(id) ? BUILT_IN_FORMATS.at(id) : QString("builtin:%1").arg(id);
}

bool XlsxWorkbook::bold(int style) const {
  const int font = style < static_cast<int>(styles_.size()) ? styles_[style].second : 0;
  return font < static_cast<int>(bold_fonts_.size()) && bold_fonts_[font];
}

QByteArray XlsxWorkbook::part(const QString& name) const {
  const auto found = parts_.find(name);
  if (found == parts_.end()) throw std::runtime_error("no part " + name.toStdString());
  return found->second;
}

}  // namespace pharnel::testing
