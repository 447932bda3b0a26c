#include "app/utils/platform.h"

#include <cerrno>
#include <cstdio>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace pharnel {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
#if defined(__linux__)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
    // The file system cannot rename without replacing: a hard link never replaces either.
#endif
#if defined(__unix__) || defined(__APPLE__)
  if (link(from.c_str(), to.c_str()) != 0) return last_error();
  unlink(from.c_str());
  return {};
#else
  // No atomic form here: a name taken between the check and the rename is the only risk.
  std::error_code error;
  if (fs::exists(fs::symlink_status(to, error))) return std::make_error_code(std::errc::file_exists);
  fs::rename(from, to, error);
  return error;
#endif
}

std::error_code create_new_file(const fs::path& path) {
#if defined(__unix__) || defined(__APPLE__)
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  close(fd);
  return {};
#else
  std::FILE* file = std::fopen(path.string().c_str(), "wx");  // "x": fails when the file exists
  if (!file) return last_error();
  std::fclose(file);
  return {};
#endif
}

std::error_code make_private_file(const fs::path& file) {
  std::error_code error;
  const fs::path folder = file.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, error);
    if (error) return error;
    fs::permissions(folder, fs::perms::owner_all, error);
    if (error) return error;
  }
#if defined(__unix__) || defined(__APPLE__)
  // Created private, never open to others even for a moment.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  const bool made_private = fchmod(fd, 0600) == 0;
  const std::error_code chmod_error = made_private ? std::error_code{} : last_error();
  close(fd);
  return chmod_error;
#else
  std::FILE* handle = std::fopen(file.string().c_str(), "ab");
  if (!handle) return last_error();
  std::fclose(handle);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
  return error;
#endif
}

#if defined(__unix__) || defined(__APPLE__)
CNumericScope::CNumericScope() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  previous_ = uselocale(c_locale);
}
CNumericScope::~CNumericScope() {
  uselocale(static_cast<locale_t>(previous_));
}
#else
// No per-thread locale here: the program keeps LC_NUMERIC at "C" for the whole process from
// its start, which is enough while nothing changes it later.
CNumericScope::CNumericScope() = default;
CNumericScope::~CNumericScope() = default;
#endif

}  // namespace pharnel
