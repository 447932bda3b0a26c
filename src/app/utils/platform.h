#pragma once
// The few file-system calls that differ between desktop systems, each with a portable form.

#include <filesystem>
#include <system_error>

namespace pharnel {

// Renames `from` to `to` only if nothing exists at `to`, atomically where the system can.
// Returns no error on success, std::errc::file_exists when `to` is taken, or the system's
// reason otherwise.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file at `path` with the usual permissions (those of any new file under
// the user's umask), failing with std::errc::file_exists when something is there.
std::error_code create_new_file(const std::filesystem::path& path);

// Creates the folder of `file` and the file itself where missing, and makes both the owner's
// alone (0700 and 0600), also when they were there before. Returns the first failure.
std::error_code make_private_file(const std::filesystem::path& file);

// While alive, C library number printing on this thread uses the "C" forms, whatever the
// process locale is (libxlsxwriter prints numbers with printf: a Vietnamese locale would
// write 1234,5 and break the file).
class CNumericScope {
 public:
  CNumericScope();
  ~CNumericScope();
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  void* previous_ = nullptr;  // the system's handle of the locale to restore
};

}  // namespace pharnel
