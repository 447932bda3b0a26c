/*
 * Writes an xlsx file through libxlsxwriter and rereads it with libzip before it gets its final
 * name. save_workbook opens the workbook under a temporary path, makes the shared formats, lets
 * the caller's fill write the sheets, then closes and checks the file. fill returns the cells and
 * rows written per sheet, and PartScanner counts the same tags in the saved XML. Lack of disk
 * space is noticed through errno, so the order of the calls around it matters.
 */
#include "app/exporters/workbook_file.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/utils/dates.h"
#include "app/utils/platform.h"
#include "app/utils/safe_file.h"

namespace pharnel {
namespace fs = std::filesystem;

namespace {

// Reads every entry (libzip checks each CRC) and counts the cells and rows of sheet parts.
class PartScanner {
 public:
  void feed(const char* data, std::size_t size) {
    tail_.append(data, size);
    // Keep the last bytes so that a tag split between two reads is seen once.
    const std::size_t keep = 16;
    // With 100 bytes held, tags starting at 0 to 83 are counted now and the last 16 bytes wait for
    // the next read. Both patterns are shorter than 16, so a tag is complete when it is tested.
    const std::size_t scan_end = tail_.size() > keep ? tail_.size() - keep : 0;
    count(scan_end);
    // Taken before the erase. Since 16 bytes are carried over, even a final read of one byte
    // leaves enough to find the 12-character closing tag.
    ending_ = tail_.substr(tail_.size() > 32 ? tail_.size() - 32 : 0);
    tail_.erase(0, scan_end);
  }
  void finish() {
    // Counts the tags in the bytes feed held back, so it must follow the last feed.
    count(tail_.size());
    tail_.clear();
  }
  std::uint64_t cells = 0, rows = 0;
  std::string ending_;

 private:
  void count(std::size_t end) {
    for (std::size_t at = tail_.find('<'); at != std::string::npos && at < end;
         at = tail_.find('<', at + 1)) {
      // The space in the pattern keeps "<cols>" and "<col " from counting as cells.
      if (tail_.compare(at, 3, "<c ") == 0)
        ++cells;
      else if (tail_.compare(at, 5, "<row ") == 0)
        ++rows;
    }
  }
  std::string tail_;
};

}  // namespace

void _verify_workbook_file(const fs::path& file, const std::vector<_SheetExpectation>& sheets) {
  const auto incomplete = [&](const std::string& why) {
    return ExcelExportError("Tệp Excel ghi ra không đầy đủ (" + why + ")");
  };
  int open_error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &open_error);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    // Copied before zip_error_fini, which may free the text.
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw incomplete("không đọc được tệp zip: " + why);
  }
  const std::unique_ptr<zip_t, void (*)(zip_t*)> closer(archive, zip_discard);
  std::vector<std::string> required = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                       "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
  for (const auto& sheet : sheets) required.push_back(sheet.part);
  for (const auto& part : required) {
    if (zip_name_locate(archive, part.c_str(), 0) < 0) throw incomplete("thiếu phần " + part);
  }
  std::vector<char> buffer(1 << 16);
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < entries; ++index) {
    const std::string name = zip_get_name(archive, index, 0);
    const auto expected =
        std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.part == name; });
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry) throw incomplete("không mở được phần " + name + ": " + zip_strerror(archive));
    PartScanner scanner;
    zip_int64_t read;
    // Parts other than the sheets are read to their end too, because libzip compares the CRC only
    // there.
    while ((read = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
      if (expected != sheets.end()) scanner.feed(buffer.data(), static_cast<std::size_t>(read));
    }
    // The text belongs to the open entry, so it is copied before zip_fclose.
    const std::string why = read < 0 ? zip_file_strerror(entry) : "";
    zip_fclose(entry);
    if (read < 0) throw incomplete("phần " + name + " hỏng: " + why);
    if (expected == sheets.end()) continue;
    scanner.finish();
    if (scanner.ending_.find("</worksheet>") == std::string::npos || scanner.cells != expected->cells ||
        scanner.rows != expected->rows) {
      throw incomplete("phần " + name + " có " + std::to_string(scanner.cells) + " ô, cần " +
                       std::to_string(expected->cells));
    }
  }
}

namespace {

// A write that failed for lack of room: a full disk, a used-up quota, a file-size limit.
bool out_of_space(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EFBIG;
}

// Frees a workbook abandoned by an exception, without writing its file.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

lxw_format* number_format(lxw_workbook* workbook, std::string_view code) {
  lxw_format* format = workbook_add_format(workbook);
  if (!format) throw ExcelExportError("Không đủ bộ nhớ để tạo định dạng ô");
  format_set_num_format(format, std::string(code).c_str());
  return format;
}

_Formats make_formats(lxw_workbook* workbook) {
  _Formats formats;
  formats.bold = workbook_add_format(workbook);
  if (!formats.bold) throw ExcelExportError("Không đủ bộ nhớ để tạo định dạng ô");
  format_set_bold(formats.bold);
  formats.list_money = number_format(workbook, _LIST_MONEY_FORMAT);
  formats.detail_money = number_format(workbook, _DETAIL_MONEY_FORMAT);
  formats.rate = number_format(workbook, _RATE_FORMAT);
  formats.date_text = number_format(workbook, _DATE_TEXT_FORMAT);
  return formats;
}

}  // namespace

// Frees the workbook whatever the outcome. Returns 0, or the out-of-space errno seen during a
// close that reported success; a reported failure throws.
int _close_workbook(lxw_workbook* workbook) {
  errno = 0;
  const lxw_error closed = workbook_close(workbook);
  const int system_error = errno;
  // Other errno values are dropped here, since a successful call may leave one behind.
  if (closed == LXW_NO_ERROR) return out_of_space(system_error) ? system_error : 0;
  const bool file_error = closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_CREATING_TMPFILE ||
                          closed == LXW_ERROR_READING_TMPFILE ||
                          (closed >= LXW_ERROR_ZIP_FILE_OPERATION && closed <= LXW_ERROR_ZIP_CLOSE);
  if (file_error && system_error != 0)
    throw ExcelExportError("Lỗi khi lưu bảng tính: " + system_reason(system_error));
  throw ExcelExportError(std::string("Lỗi khi lưu bảng tính: ") + lxw_strerror(closed));
}

lxw_worksheet* add_sheet(lxw_workbook* workbook, std::string_view name) {
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, std::string(name).c_str());
  if (!worksheet) throw ExcelExportError("Không thể tạo trang \"" + std::string(name) + "\"");
  return worksheet;
}

// Sheets are numbered from 1 in the order they were added: index 2 gives
// "xl/worksheets/sheet2.xml". Call it after filling, when the counts are final.
_SheetExpectation sheet_expectation(const _Sheet& sheet, int index) {
  return {"xl/worksheets/sheet" + std::to_string(index) + ".xml", sheet.cells, sheet.rows};
}

std::string save_workbook(const fs::path& destination, const WorkbookFill& fill) {
  const fs::path final_path = unique_destination_path(destination);
  const auto write = [&](const fs::path& temporary) {
    const CNumericScope c_numbers;
    std::string tmpdir = temporary.parent_path().string();
    lxw_workbook_options options{};
    // Each row goes to a temporary file once a later row starts, so fill must write a sheet's rows
    // in ascending order.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();  // a folder known to be writable, not a silent fallback
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(temporary.c_str(), &options));
    if (!workbook) throw ExcelExportError("Không đủ bộ nhớ để tạo bảng tính");
    const _Formats formats = make_formats(workbook.get());
    // The library ignores failed writes of its temporary data, which happen while the sheets
    // are filled; the file check finds the damage, and the system's reason says why.
    errno = 0;
    const std::vector<_SheetExpectation> expected = fill(workbook.get(), formats);
    // Read before _close_workbook, which resets errno.
    const int fill_error = out_of_space(errno) ? errno : 0;
    // workbook_close frees the workbook, so ownership is released first to avoid freeing it twice.
    const int close_error = _close_workbook(workbook.release());
    const int write_error = fill_error ? fill_error : close_error;
    try {
      // The file decides, not errno: if it passes, a noted write error is ignored, and if it
      // fails, that error is added as the reason.
      _verify_workbook_file(temporary, expected);
    } catch (const ExcelExportError& error) {
      if (write_error == 0) throw;
      throw ExcelExportError(std::string(error.what()) + ": " + system_reason(write_error));
    }
  };
  try {
    return save_new_file(final_path, destination, write).string();
  } catch (const PharnelError& error) {
    // Names the final path, as the inner messages do not say which file failed.
    throw ExcelExportError("Không thể xuất tệp Excel " + quoted(final_path) + ": " + error.what());
  }
}

}  // namespace pharnel
