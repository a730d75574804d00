// The home of a flatscope test program: one fresh folder holds HOME, the
// settings (XDG_CONFIG_HOME), the data folder (XDG_DATA_HOME) and the
// registry and elevation state of the Windows stand-in (DS_WINDOWS_ROOT), and
// the files the tests write. Made before main, so before anything opens the
// settings store, and removed when the program ends.
#pragma once

#include "test_support/scratch_folder.h"

#include <stdlib.h>

#include <string>

namespace kv2::flatscope {

// Inline: made once per program, before every variable of a file that
// includes this header.
inline const test_support::scratch_folder sandbox_folder = [] {
    test_support::scratch_folder folder("flatscope-test");
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
    ::setenv("DS_WINDOWS_ROOT", folder.file("windows").c_str(), 1);
    return folder;
}();

inline const std::string& sandbox = sandbox_folder.path();

}  // namespace kv2::flatscope
