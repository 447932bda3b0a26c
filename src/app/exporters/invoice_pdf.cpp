#include "app/exporters/invoice_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <fstream>

#include "app/exporters/invoice_document.h"
#include "app/utils/dates.h"
#include "app/utils/safe_file.h"
#include "config.h"

namespace pharnel {
namespace fs = std::filesystem;

namespace {

constexpr double _MARGIN_MM = 12;
constexpr int _RESOLUTION_DPI = 300;
constexpr int _LAYOUT_DOTS_PER_METRE = 3780;  // 96 dots per inch
// The longest piece a name part keeps; series and numbers are far shorter.
constexpr std::size_t _MAX_NAME_PART = 40;

// Letters, digits and "-" pass; anything else (a dot, a slash, a space, a letter with a
// diacritic, a control character) becomes "-", so that no value can leave the folder.
std::string _name_part(const std::optional<std::string>& value) {
  std::string part;
  for (const char c : value.value_or("")) {
    if (part.size() == _MAX_NAME_PART) break;
    const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    part += safe ? c : '-';
  }
  return part.empty() ? "0" : part;
}

std::string _tail(std::ifstream& in, std::streamoff size, std::streamoff count) {
  in.seekg(std::max<std::streamoff>(0, size - count));
  std::string text(static_cast<std::size_t>(std::min(size, count)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

}  // namespace

std::string invoice_pdf_filename(const Invoice& invoice) {
  return _name_part(invoice.nbmst) + "_" + _name_part(invoice.khhdon) + "_" + _name_part(invoice.shdon) +
         ".pdf";
}

void _print_invoice_pdf(const Invoice& invoice, const fs::path& file, const CheckNote& check) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setResolution(_RESOLUTION_DPI);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(_MARGIN_MM, _MARGIN_MM, _MARGIN_MM, _MARGIN_MM),
                                   QPageLayout::Millimeter));
  writer.setCreator(QString::fromStdString(APP_TITLE));
  writer.setTitle(QString("Hóa đơn %1 số %2")
                      .arg(QString::fromStdString(invoice.khhdon.value_or("")),
                           QString::fromStdString(invoice.shdon.value_or(""))));
  QTextDocument document;
  fill_invoice_document(document, invoice, check);
  QPainter painter;
  if (!painter.begin(&writer)) throw InvoicePdfError("không mở được tệp để ghi");
  // Laid out once, at the screen's usual resolution so that the page looks as the view
  // does, and painted scaled up to the writer's; printing a copy would lay it out twice.
  QImage layout_device(1, 1, QImage::Format_RGB32);
  layout_device.setDotsPerMeterX(_LAYOUT_DOTS_PER_METRE);
  layout_device.setDotsPerMeterY(_LAYOUT_DOTS_PER_METRE);
  document.documentLayout()->setPaintDevice(&layout_device);
  const double scale = static_cast<double>(writer.logicalDpiY()) / layout_device.logicalDpiY();
  const double footer = QFontMetricsF(document.defaultFont(), &layout_device).height() * 2;
  const QSizeF body(writer.width() / scale, writer.height() / scale - footer);
  document.setPageSize(body);
  painter.scale(scale, scale);
  const int pages = document.pageCount();
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    const QRectF view(0, page * body.height(), body.width(), body.height());
    painter.save();
    painter.translate(0, -view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
    // In the writer's own units, where the font's point size is the printed size.
    painter.save();
    painter.resetTransform();
    painter.setFont(document.defaultFont());
    painter.drawText(QRectF(0, body.height() * scale, writer.width(), footer * scale),
                     Qt::AlignRight | Qt::AlignBottom, QString("Trang %1/%2").arg(page + 1).arg(pages));
    painter.restore();
  }
  if (!painter.end()) throw InvoicePdfError("không ghi hết được tệp");
}

void _verify_pdf_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  const auto size = static_cast<std::streamoff>(fs::file_size(file, error));
  if (!in || error || size < 16) throw InvoicePdfError("tệp PDF ghi ra bị rỗng");
  std::string head(5, '\0');
  in.read(head.data(), 5);
  // The end marker may be followed by a line break or two.
  if (head != "%PDF-" || _tail(in, size, 32).find("%%EOF") == std::string::npos)
    throw InvoicePdfError("tệp PDF ghi ra không đầy đủ");
}

std::string export_invoice_pdf(const Invoice& invoice, const fs::path& destination, const CheckNote& check) {
  const fs::path final_path = unique_destination_path(destination);
  const auto write = [&](const fs::path& temporary) {
    _print_invoice_pdf(invoice, temporary, check);
    _verify_pdf_file(temporary);
  };
  try {
    return save_new_file(final_path, destination, write).string();
  } catch (const PharnelError& error) {
    throw InvoicePdfError("Không thể lưu tệp PDF " + quoted(final_path) + ": " + error.what());
  }
}

}  // namespace pharnel
