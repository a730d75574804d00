#pragma once
// Which processes have a file of a given name mapped: the library-holder
// scan over /proc/<pid>/maps. Names are compared with the bare file name of
// each mapping byte for byte, as the file system compares them; a name with
// a directory in it never matches. This unit depends on nothing but the C++
// library so that a 32-bit program can build it on its own.
#include <string>
#include <vector>

namespace os {

struct module_holder {
  int pid = 0;
  std::string name;  // the listed name that matched
  std::string path;  // the mapped file
};

struct module_scan {
  bool taken = false;  // false: the process list itself could not be read
  std::string error;   // why, when not taken
  std::vector<module_holder> holders;
};

// Scans every process below `proc_root`. A process whose map cannot be read
// (it ended, or belongs to a user whose map is closed to us) is passed over.
// With `first_only` the scan stops at the first holder.
module_scan scan_module_holders(const std::vector<std::string>& names, bool first_only = false,
                                const std::string& proc_root = "/proc");

// The file named by one line of a maps file ("" for anonymous and special
// mappings); a " (deleted)" mark is taken off, since the file is still held.
std::string mapped_file_of(const std::string& maps_line);

}  // namespace os
