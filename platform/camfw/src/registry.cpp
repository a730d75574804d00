#include "camfw/registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace camfw {
namespace {

struct Registry {
  std::mutex mutex;
  // Newest last; a camera replaced by one of the same serial number may
  // outlive its successor (a refused duplicate), so older entries stay.
  std::map<std::string, std::vector<std::weak_ptr<Firmware>>> bySerial;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

}  // namespace

std::shared_ptr<Firmware> MakeFirmware(const FirmwareConfig& config) {
  auto firmware = std::make_shared<Firmware>(config);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& entries = r.bySerial[config.serial];
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& w) { return w.expired(); }),
                entries.end());
  entries.push_back(firmware);
  return firmware;
}

std::shared_ptr<Firmware> FindFirmware(const std::string& serial) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.bySerial.find(serial);
  if (it == r.bySerial.end()) return nullptr;
  for (auto w = it->second.rbegin(); w != it->second.rend(); ++w)
    if (auto firmware = w->lock()) return firmware;
  return nullptr;
}

}  // namespace camfw
