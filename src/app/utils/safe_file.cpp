/*
 * Writes a new file in stages, so that a half-written one never stands under its final name.
 * save_new_file() prepares the folder, claims an empty temporary there, lets the caller fill it
 * and renames it without replacing anything. The temporary lies in the final folder so that the
 * rename stays within one directory. Its guard object deletes it when a later stage throws, and
 * system error numbers leave here as FileSaveError with Vietnamese text.
 */
#include "app/utils/safe_file.h"

#include <cerrno>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "app/utils/dates.h"
#include "app/utils/platform.h"

namespace pharnel {
namespace fs = std::filesystem;

namespace {

class TemporaryFile {
 public:
  // A hidden name beside the final file whose length does not depend on the final name
  // (a name near the system's limit must still save), created with the usual permissions
  // (mkstemp would make the saved file private to its owner).
  explicit TemporaryFile(const fs::path& folder) {
    // One generator per thread, seeded on first use, so that parallel saves need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
      std::string name = ".pharnel-XXXXXX.tmp";
      // Places 9 to 14 are the six X after the nine characters of ".pharnel-".
      for (std::size_t i = 9; i < 15; ++i) name[i] = letters[random() % letters.size()];
      path = folder / name;
      // Creating the file is itself the test that the name is free, which leaves no gap between
      // asking and taking. A taken name leads to another round with new letters; any other error
      // would only repeat, so it is thrown.
      const std::error_code error = create_new_file(path);
      if (!error) return;
      if (error != std::errc::file_exists) {
        throw FileSaveError("Không thể ghi vào thư mục " + quoted(folder) + ": " +
                            system_reason(error.value()));
      }
    }
  }
  ~TemporaryFile() {
    std::error_code ignored;
    // The destructor also runs while an exception unwinds, where a second one would end the
    // program, so a failed removal is ignored.
    if (!kept) fs::remove(path, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  fs::path path;
  bool kept = false;
};

fs::path prepare_folder(const fs::path& final_path) {
  fs::path parent = final_path.parent_path();
  // A bare file name has no parent, and the working directory needs no creating.
  if (parent.empty()) return ".";
  std::error_code error;
  fs::create_directories(parent, error);
  if (error)
    throw FileSaveError("Không thể tạo thư mục " + quoted(parent) + ": " + system_reason(error.value()));
  return parent;
}

}  // namespace

std::string quoted(const fs::path& path) {
  std::string text = path.string();
  text.insert(text.begin(), '"');
  text.push_back('"');
  return text;
}

std::string system_reason(int error) {
  switch (error) {
    case ENOSPC:
      return "ổ đĩa đã đầy, không còn chỗ trống để ghi";
#ifdef EDQUOT
    case EDQUOT:
      return "đã dùng hết dung lượng đĩa được cấp cho người dùng";
#endif
    case EFBIG:
      return "tệp vượt quá kích thước tối đa cho phép";
    case EACCES:
    case EPERM:
      return "không có quyền ghi";
    case EROFS:
      return "ổ đĩa chỉ cho phép đọc";
    case ENAMETOOLONG:
      return "tên tệp hoặc đường dẫn quá dài";
    case EIO:
      return "lỗi đọc ghi trên ổ đĩa";
    default:
      return "lỗi hệ thống (" + std::generic_category().message(error) + ")";
  }
}

fs::path _move_into_place(const fs::path& temporary, fs::path target, const fs::path& destination) {
  for (;;) {
    // The name can be taken between its choice and this rename. Each retry derives a name from
    // `destination`, not from the one just refused.
    const std::error_code error = rename_no_replace(temporary, target);
    if (!error) return target;
    if (error != std::errc::file_exists) {
      throw FileSaveError("Không thể lưu tệp " + quoted(target) + ": " + system_reason(error.value()));
    }
    // Someone took the name meanwhile: the next free one.
    target = unique_destination_path(destination);
  }
}

fs::path save_new_file(const fs::path& final_path, const fs::path& destination,
                       const std::function<void(const fs::path& temporary)>& write) {
  const fs::path folder = prepare_folder(final_path);
  TemporaryFile temporary(folder);
  write(temporary.path);
  fs::path written = _move_into_place(temporary.path, final_path, destination);
  // Set only after the rename succeeded: until then an exception from `write` or the move must
  // leave the guard in charge of the file.
  temporary.kept = true;
  return written;
}

}  // namespace pharnel
