# Byte layouts shared with the camera firmware (calibration tables, the
# hardware-monitor packet, the CRC-32 that signs the tables), header-only.
# Included by fieldtune/ and by platform/camfw/, whichever comes first.
include_guard(GLOBAL)
add_library(fieldtune_layouts INTERFACE)
target_include_directories(fieldtune_layouts INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)
