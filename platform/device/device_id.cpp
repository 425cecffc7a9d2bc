#include "platform/device/device_id.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/core/files.h"
#include "platform/core/json_file.h"
#include "platform/core/log.h"

namespace morvelle {
namespace {

std::string& Installed() {
  static std::string id;
  return id;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Writes the identifier only if no file is there yet, so two starts racing on one folder
// both end up with the identifier that landed first.
Status WriteNew(const std::filesystem::path& file, const std::string& id) {
  const std::filesystem::path temp = file.string() + ".new-" + MakeDeviceId().substr(0, 8);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error{temp.string() + ": cannot be created: " + std::strerror(errno)};
  const std::string text = id + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  std::error_code ec;
  if (ok && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    // A file system without hard links (the browser's): one thread, no race to lose, so a
    // rename onto a name still free does the same.
    ok = (errno == EMLINK || errno == ENOSYS || errno == EPERM || errno == ENOTSUP) &&
         !std::filesystem::exists(file, ec) && ::rename(temp.c_str(), file.c_str()) == 0;
  }
  std::filesystem::remove(temp, ec);
  if (!ok) return Error{file.string() + ": cannot be written"};
  return {};
}

}  // namespace

std::filesystem::path DeviceIdFileIn(const std::filesystem::path& dataDir) {
  return dataDir / "device-id";
}

std::string MakeDeviceId() {
  std::random_device device;
  std::string id;
  for (int i = 0; i < 16; ++i) id += fmt::format("{:02x}", device() & 0xFF);
  return id;
}

bool IsValidDeviceId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> LoadOrCreateDeviceId(const std::filesystem::path& dataDir) {
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) return Error{dataDir.string() + ": cannot be created: " + ec.message()};
  const std::filesystem::path file = DeviceIdFileIn(dataDir);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (std::filesystem::exists(file, ec)) {
      // An identifier is at most 128 characters; a larger file is not one.
      Result<std::string> text = ReadTextFile(file, 4096);
      if (!text) return Error{text.error()};
      std::string id = Trimmed(text.value());
      if (IsValidDeviceId(id)) return id;
      const std::filesystem::path aside = FirstFreeName(file, ".damaged-");
      std::filesystem::rename(file, aside, ec);
      if (ec) return Error{file.string() + ": damaged, and cannot be moved aside: " + ec.message()};
      Log::Error(fmt::format(
          "{}: does not hold a device identifier; moved aside to {} and a new identifier made",
          file.string(), aside.string()));
    }
    if (Status s = WriteNew(file, MakeDeviceId()); !s) return Error{s.error()};
  }
  return Error{file.string() + ": cannot be read back"};
}

namespace Device {

const std::string& UniqueIdentifier() {
  if (!Installed().empty()) return Installed();
  static const std::string process = MakeDeviceId();
  return process;
}

void InstallUniqueIdentifier(std::string id) { Installed() = std::move(id); }

}  // namespace Device

}  // namespace morvelle
