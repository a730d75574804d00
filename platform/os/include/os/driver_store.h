#pragma once
// The driver store: INF files copied under root/driverstore with the names
// the store gives them ("oem0.inf", "oem1.inf", ...). Copying an INF whose
// content is already in the store gives back the existing copy. Calls return
// Win32 error codes.
#include <cstdint>
#include <string>
#include <vector>

namespace os {

class driver_store {
 public:
  explicit driver_store(std::string root);

  // SetupCopyOEMInf: copies `inf_path` into the store; `store_path` gets the
  // full path of the copy. `source_location` is kept beside the copy.
  std::uint32_t copy_inf(const std::string& inf_path, const std::string& source_location,
                         std::string& store_path) const;
  // SetupUninstallOEMInf: removes the copy named `oem_name` (file name only);
  // inf_in_use_by_devices while an installed network component came from it.
  std::uint32_t uninstall_inf(const std::string& oem_name) const;

  std::string folder() const { return root_ + "/driverstore"; }
  // The names of the copies, sorted.
  std::vector<std::string> list() const;

 private:
  std::string root_;
};

}  // namespace os
