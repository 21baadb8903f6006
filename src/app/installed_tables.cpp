#include "app/installed_tables.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "files/same_file.h"

namespace tavro::app {

namespace {

bool IsFile(const std::string& path) {
  const std::optional<files::FileStatus> info = files::StatusOf(path);
  return info && !info->folder();
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string InstalledTablesFolder() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) {
    return {};
  }
  const std::string bin = Parent(std::string(buffer.data(), static_cast<size_t>(length)));
  if (bin.empty()) {
    return {};
  }
  return Parent(bin) + "/share/tavro/tables";
}

std::string TablePath(const std::string& name, const std::string& installed_folder) {
  if (name.empty() || name.find('/') != std::string::npos || IsFile(name) ||
      installed_folder.empty()) {
    return name;
  }
  const std::string installed = installed_folder + "/" + name;
  return IsFile(installed) ? installed : name;
}

std::string TablePath(const std::string& name) {
  return TablePath(name, InstalledTablesFolder());
}

}  // namespace tavro::app
