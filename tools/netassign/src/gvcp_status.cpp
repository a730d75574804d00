/*
 * Turns a 16-bit GVCP status code into its GEV_STATUS name through a plain switch. The result
 * points to a string literal, so it needs no freeing and stays valid for the whole run.
 */
#include "gvcp_protocol.h"

namespace gvcp {

const char* StatusName(std::uint16_t status) {
  switch (status) {
    case 0x0000: return "GEV_STATUS_SUCCESS";
    case 0x8001: return "GEV_STATUS_NOT_IMPLEMENTED";
    case 0x8002: return "GEV_STATUS_INVALID_PARAMETER";
    case 0x8003: return "GEV_STATUS_INVALID_ADDRESS";
    case 0x8004: return "GEV_STATUS_WRITE_PROTECT";
    case 0x8005: return "GEV_STATUS_BAD_ALIGNMENT";
    case 0x8006: return "GEV_STATUS_ACCESS_DENIED";
    case 0x8007: return "GEV_STATUS_BUSY";
    case 0x8008: return "GEV_STATUS_LOCAL_PROBLEM";
    case 0x8009: return "GEV_STATUS_MSG_MISMATCH";
    case 0x800A: return "GEV_STATUS_INVALID_PROTOCOL";
    case 0x800B: return "GEV_STATUS_NO_MSG";
    case 0x800C: return "GEV_STATUS_PACKET_UNAVAILABLE";
    case 0x800D: return "GEV_STATUS_DATA_OVERRUN";
    case 0x800E: return "GEV_STATUS_INVALID_HEADER";
    case 0xFFFF: return "GEV_STATUS_ERROR";
    // Codes outside the list, such as 0x8010, share this name, so the result is never null.
    default: return "GEV_STATUS_UNKNOWN";
  }
}

}  // namespace gvcp
