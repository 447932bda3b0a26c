#pragma once
// A workbook file saved whole or not at all: written by libxlsxwriter under a temporary
// name, read back and checked, then given its name without replacing anything.

#include <xlsxwriter.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exporters/excel_cells.h"

namespace pharnel {

// What a saved sheet part must hold.
struct _SheetExpectation {
  std::string part;  // "xl/worksheets/sheet1.xml"
  std::uint64_t cells = 0;
  std::uint64_t rows = 0;
};

// Adds the sheets and writes them; returns what the saved file must hold.
using WorkbookFill = std::function<std::vector<_SheetExpectation>(lxw_workbook*, const _Formats&)>;

// Saves at `destination`, or at its next free numbered name; returns the path written.
// Throws ExcelExportError naming the path; a failure part-way leaves no file behind.
std::string save_workbook(const std::filesystem::path& destination, const WorkbookFill& fill);
lxw_worksheet* add_sheet(lxw_workbook* workbook, std::string_view name);
// The expectation for the `index`-th sheet (from 1) once `sheet` is written.
_SheetExpectation sheet_expectation(const _Sheet& sheet, int index);

// Closes (writes out and frees) `workbook`. Throws ExcelExportError when the library fails,
// with the system's reason in Vietnamese when a file operation failed (a full disk). Returns
// the error number of a write that failed for lack of space although the library reported
// success (it ignores failed writes of its temporary data), else 0.
int _close_workbook(lxw_workbook* workbook);

// Throws ExcelExportError unless `file` is a readable zip with the workbook's parts, every
// entry intact, and each sheet complete.
void _verify_workbook_file(const std::filesystem::path& file, const std::vector<_SheetExpectation>& sheets);

}  // namespace pharnel
