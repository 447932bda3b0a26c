#include "app/utils/safe_file.h"

#include <cstdio>
#include <random>
#include <string>

#include "app/infrastructure/platform.h"
#include "app/utils/dates.h"

namespace pharnel {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

class TemporaryFile {
 public:
  // A hidden name beside the final file, created with the usual permissions (mkstemp
  // would make the saved file private to its owner).
  explicit TemporaryFile(const fs::path& folder, const fs::path& final_name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (;;) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
      std::string name = ".";
      name += final_name.filename().string();
      name += suffix;
      path = folder / name;
      const std::error_code error = create_new_file(path);
      if (!error) return;
      if (error != std::errc::file_exists) {
        throw FileSaveError("Không thể ghi vào thư mục " + quoted(folder) + ": " + error.message());
      }
    }
  }
  ~TemporaryFile() {
    std::error_code ignored;
    if (!kept) fs::remove(path, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  fs::path path;
  bool kept = false;
};

fs::path prepare_folder(const fs::path& final_path) {
  const fs::path parent = final_path.parent_path();
  if (parent.empty()) return ".";
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) throw FileSaveError("Không thể tạo thư mục " + quoted(parent) + ": " + error.message());
  return parent;
}

}  // namespace

fs::path _move_into_place(const fs::path& temporary, fs::path target, const fs::path& destination) {
  for (;;) {
    const std::error_code error = rename_no_replace(temporary, target);
    if (!error) return target;
    if (error != std::errc::file_exists) {
      throw FileSaveError("Không thể lưu tệp " + quoted(target) + ": " + error.message());
    }
    // Someone took the name meanwhile: the next free one.
    target = unique_destination_path(destination);
  }
}

fs::path save_new_file(const fs::path& final_path, const fs::path& destination,
                       const std::function<void(const fs::path& temporary)>& write) {
  const fs::path folder = prepare_folder(final_path);
  TemporaryFile temporary(folder, final_path);
  write(temporary.path);
  const fs::path written = _move_into_place(temporary.path, final_path, destination);
  temporary.kept = true;
  return written;
}

}  // namespace pharnel
