// A library for the holder tests to map; its one symbol proves it loaded.
extern "C" int probe_lib_marker() { return 0x5eed; }
