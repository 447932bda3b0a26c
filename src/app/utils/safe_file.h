#pragma once
// Saving a new file safely: it is written under a hidden temporary name beside its final
// place, checked, and only then given its name, never replacing an existing file.

#include <filesystem>
#include <functional>
#include <string>

#include "app/utils/errors.h"

namespace pharnel {

// A file that could not be saved; what() says why, in Vietnamese.
class FileSaveError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

// Why a file operation failed, in Vietnamese, from the system's error number: the common
// reasons in words (a full disk above all), any other with the system's own text.
std::string system_reason(int error);

// A path as messages show it: in double quotes.
std::string quoted(const std::filesystem::path& path);

// Creates the folder of `final_path`, lets `write` fill a temporary file beside it (and throw
// if the result is not good), then moves it to `final_path`, or to the next free name of
// `destination` when that was taken meanwhile. Returns the path used. On any failure the
// temporary file is removed and the error passed on.
std::filesystem::path save_new_file(const std::filesystem::path& final_path,
                                    const std::filesystem::path& destination,
                                    const std::function<void(const std::filesystem::path& temporary)>& write);

// Moves `temporary` to `target` without replacing anything; when the name was taken
// meanwhile, to the next free name of `destination`. Returns the path used.
std::filesystem::path _move_into_place(const std::filesystem::path& temporary, std::filesystem::path target,
                                       const std::filesystem::path& destination);

}  // namespace pharnel
