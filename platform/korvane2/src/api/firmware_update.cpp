// Firmware update and restart of the simulated cameras: flash backup, the compatibility
// check, recovery (DFU) mode and the signed and unsigned writes, after which
// the camera comes back with the image's firmware version.
//
// The simulated firmware's image layout (little endian):
//   0  "KVFW"                 8  product id, 8 bytes, NUL padded
//   4  u32 layout, 1          16 four u16 version parts, major first
//   24 u32 payload size       28 u32 flags, bit 0: signed
//   32 payload, then u32 CRC-32 of everything before it, then for a signed
//   image u32 CRC-32 of the signing key followed by everything before it.
#include <korvane2/kv2.h>
#include <korvane2/kv2_test_hooks.h>

#include <camfw/registry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "api_export.h"
#include "api_guard.h"
#include "callback_holder.h"
#include "device.h"
#include "raw_data.h"
#include "world.h"

namespace kv2sim {

namespace {

// Simulates firmware writes by checking an image and then swapping the camera in the world for one
// with a changed description. An unsigned image goes straight to the camera; a signed one needs
// kv2_enter_update_state first, which replaces the camera with a recovery device that carries the
// camera's description inside its own. Each write validates the image, reports progress, unplugs
// the device and plugs its successor in after a delay. Callers must therefore find the device
// again after a write or reset. The image builder at the end follows the same layout that
// parse_image checks.
constexpr char kSigningKey[] = "korvane2-sim-signing-key";
constexpr size_t kHeaderSize = 32;

// Bitwise CRC-32 that can be continued: the inversion on entry undoes the one on exit, so passing
// the CRC of A as crc while hashing B gives the CRC of A followed by B. Leaving crc at 0 starts
// afresh.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

uint32_t signature_of(const uint8_t* data, size_t size) {
    // The -1 leaves out the literal's terminating NUL. The key's CRC then serves as the starting
    // value for the data.
    const uint32_t key = crc32(reinterpret_cast<const uint8_t*>(kSigningKey), sizeof kSigningKey - 1);
    return crc32(data, size, key);
}

struct image_info {
    std::string product_id;
    std::string version;
    bool is_signed = false;
};

// The image's header when the image is whole and intact; else why not.
bool parse_image(const void* data, int size, image_info& out, std::string& why) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The smallest image is 36 bytes, a header and a CRC with no payload. The null and size tests
    // come before memcmp and read32 because those read the header; the cast to int makes a
    // negative size fail too.
    if (!p || size < static_cast<int>(kHeaderSize) + 4 || std::memcmp(p, "KVFW", 4) != 0 || read32(p + 4) != 1) {
        why = "not a firmware image";
        return false;
    }
    const uint32_t payload = read32(p + 24);
    const bool is_signed = read32(p + 28) & 1u;
    const size_t body = kHeaderSize + payload;
    // The size must match exactly: a payload of 100 needs 136 bytes unsigned and 140 signed. Only
    // after this may the checksum behind the payload be read.
    if (static_cast<size_t>(size) != body + 4 + (is_signed ? 4 : 0)) {
        why = "firmware image size does not match its header";
        return false;
    }
    if (read32(p + body) != crc32(p, body)) {
        why = "firmware image checksum mismatch";
        return false;
    }
    // The signature covers the CRC as well, hence body + 4 bytes.
    if (is_signed && read32(p + body + 4) != signature_of(p, body + 4)) {
        why = "firmware image signature is not valid";
        return false;
    }
    // An id of exactly 8 characters has no NUL after it, so the length is capped at 8. The output
    // is filled only here, once all checks have passed.
    out.product_id.assign(reinterpret_cast<const char*>(p + 8), strnlen(reinterpret_cast<const char*>(p + 8), 8));
    // Part i sits at offset 16 + 2 * i, low byte first, so part(1) reads bytes 18 and 19.
    auto part = [&](int i) { return std::to_string(p[16 + 2 * i] | (p[17 + 2 * i] << 8)); };
    out.version = part(0) + "." + part(1) + "." + part(2) + "." + part(3);
    out.is_signed = is_signed;
    return true;
}

// Gives the device behind the handle if it is plugged in and has the needed extension. The
// extension keeps the two ways of writing apart: UPDATABLE for a camera, UPDATE_DEVICE for
// recovery mode.
sim_device& live(const kv2_device* d, kv2_extension needed) {
    auto& dev = *require(d, "device").device;
    if (!dev.connected()) throw_disconnected("device " + dev.serial() + " is disconnected");
    if (!dev.is_extendable_to(needed))
        throw_invalid_value(std::string("device is not extendable to ") + std::to_string(static_cast<int>(needed)));
    return dev;
}

// Blocks the calling thread for steps times each and calls back on that same thread. Five steps
// report 0.2, 0.4 and so on up to 1.0. Without a callback the time still passes.
void report(const std::shared_ptr<kv2_update_progress_callback>& cb, int steps, std::chrono::milliseconds each) {
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(each);
        if (cb) cb->on_update_progress(static_cast<float>(i) / static_cast<float>(steps));
    }
}

// Anything but an integer, such as 1.5 or a string, counts as absent. A negative integer is passed
// on, and replace_later takes it to mean that the device stays away.
int delay_member(const nlohmann::json& d, const char* key, int fallback) {
    return d.contains(key) && d[key].is_number_integer() ? d[key].get<int>() : fallback;
}

// The device leaves now and `next` (a device description) comes after its
// delay; a negative delay means it never comes.
void replace_later(const std::string& serial, nlohmann::json next, int delay_ms) {
    world::instance().unplug(serial);
    if (delay_ms >= 0) world::instance().plug_later(std::move(next), delay_ms);
}

// The camera as it comes back after a write: its own description with the
// new firmware version, out of recovery mode.
nlohmann::json restarted(const nlohmann::json& description, const std::string& version) {
    nlohmann::json next = description;
    next.erase("recovery");
    next.erase("update_id");
    if (next.contains("camera_serial")) next.erase("camera_serial");
    next["firmware"] = version;
    return next;
}

// A device that reports no product id is compared as an empty string, so only an image with an
// empty id suits it.
void check_suits(const sim_device& dev, const image_info& img) {
    const std::string pid = dev.supports_info(KV2_CAMERA_INFO_PRODUCT_ID) ? dev.info(KV2_CAMERA_INFO_PRODUCT_ID) : "";
    if (img.product_id != pid) throw_invalid_value("firmware image is for product " + img.product_id + ", not " + pid);
}

std::vector<uint8_t> flash_contents(const sim_device& dev) {
    auto fw = camfw::FindFirmware(dev.serial());
    // A device with no registered firmware gives an empty backup, not an error.
    if (!fw) return {};
    std::vector<uint8_t> flash = {'K', 'V', 'F', 'L'};
    const std::vector<uint8_t> version = fw->VersionBlock();
    put32(flash, static_cast<uint32_t>(version.size()));
    flash.insert(flash.end(), version.begin(), version.end());
    // Six records follow the version block: the three tables with flag 0, then the same three with
    // flag 1. Each record is a u16 type, a u16 flag, a u32 size and the table's bytes, so a reader
    // can step over a table by its size.
    for (bool gold : {false, true}) {
        for (uint16_t type : {camfw::table::kCoefficients.type, camfw::table::kDepth.type, camfw::table::kRgb.type}) {
            const std::vector<uint8_t> table = fw->Table(type, gold);
            put16(flash, type);
            put16(flash, gold ? 1 : 0);
            put32(flash, static_cast<uint32_t>(table.size()));
            flash.insert(flash.end(), table.begin(), table.end());
        }
    }
    return flash;
}

}  // namespace

}  // namespace kv2sim

using namespace kv2sim;

KV2_API int kv2_check_firmware_compatibility(const kv2_device* device, const void* fw_image, int fw_image_size,
                                            kv2_error** error) {
    KV2_ENTRY(device, fw_image, fw_image_size);
    return KV2_GUARD(error, 0, [&] {
        const sim_device& dev = live(device, KV2_EXTENSION_UPDATABLE);
        image_info img;
        std::string why;
        // A damaged image and one for another product both give 0 without an error; only the
        // device checks raise one. Whether the image is signed plays no part.
        if (!parse_image(fw_image, fw_image_size, img, why)) return 0;
        const std::string pid = dev.supports_info(KV2_CAMERA_INFO_PRODUCT_ID) ? dev.info(KV2_CAMERA_INFO_PRODUCT_ID) : "";
        return img.product_id == pid ? 1 : 0;
    });
}

KV2_API const kv2_raw_data_buffer* kv2_create_flash_backup_cpp(const kv2_device* device,
                                                             kv2_update_progress_callback* progress, kv2_error** error) {
    // Taken before the device is checked, so the callback already has its holder if that check
    // throws.
    auto cb = hold_callback(progress);
    KV2_ENTRY(device, progress);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        const sim_device& dev = live(device, KV2_EXTENSION_UPDATABLE);
        report(cb, 5, std::chrono::milliseconds(10));
        auto* b = new kv2_raw_data_buffer;
        b->bytes = flash_contents(dev);
        return b;
    });
}

KV2_API void kv2_enter_update_state(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    KV2_GUARD(error, 0, [&] {
        sim_device& dev = live(device, KV2_EXTENSION_UPDATABLE);
        nlohmann::json d = nlohmann::json::parse(dev.description());
        nlohmann::json recovery = d;
        recovery["recovery"] = true;
        recovery["update_id"] = dev.info(KV2_CAMERA_INFO_FIRMWARE_UPDATE_ID);
        recovery["serial"] = "DFU-" + dev.serial();
        recovery["camera_serial"] = dev.serial();
        recovery.erase("recovery_delay_ms");
        // The delay travels with the recovery device because the later write reads it from there.
        // The other delay, recovery_delay_ms, is used up by this change and so is removed.
        recovery["restart_delay_ms"] = delay_member(d, "restart_delay_ms", 300);
        recovery["name"] = (d.contains("name") ? d["name"].get<std::string>() : dev.info(KV2_CAMERA_INFO_NAME)) +
                           " Recovery";
        recovery["sensors"] = nlohmann::json::array();
        // The camera's full description is kept here; kv2_update_firmware_cpp brings the camera
        // back from it.
        recovery["description_of_camera"] = d;
        replace_later(dev.serial(), recovery, delay_member(d, "recovery_delay_ms", 300));
        return 0;
    });
}

KV2_API void kv2_update_firmware_cpp(const kv2_device* device, const void* fw_image, int fw_image_size,
                                     kv2_update_progress_callback* progress, kv2_error** error) {
    auto cb = hold_callback(progress);
    KV2_ENTRY(device, fw_image, fw_image_size, progress);
    KV2_GUARD(error, 0, [&] {
        sim_device& dev = live(device, KV2_EXTENSION_UPDATE_DEVICE);
        image_info img;
        std::string why;
        // All checks come before the progress reports and the unplugging, so a refused image
        // leaves the device in place.
        if (!parse_image(fw_image, fw_image_size, img, why)) throw_invalid_value(why);
        if (!img.is_signed) throw_invalid_value("recovery mode accepts signed images only");
        check_suits(dev, img);
        report(cb, 10, std::chrono::milliseconds(20));
        const nlohmann::json d = nlohmann::json::parse(dev.description());
        // The successor is built from the camera's stored description, not from d, which describes
        // the recovery device with its DFU- serial and empty sensor list. The delay does come from
        // d.
        replace_later(dev.serial(), restarted(d.at("description_of_camera"), img.version),
                      delay_member(d, "restart_delay_ms", 300));
        return 0;
    });
}

KV2_API void kv2_update_firmware_unsigned_cpp(const kv2_device* device, const void* fw_image, int fw_image_size,
                                              kv2_update_progress_callback* progress, int update_mode,
                                              kv2_error** error) {
    auto cb = hold_callback(progress);
    KV2_ENTRY(device, fw_image, fw_image_size, progress, update_mode);
    KV2_GUARD(error, 0, [&] {
        sim_device& dev = live(device, KV2_EXTENSION_UPDATABLE);
        image_info img;
        std::string why;
        if (!parse_image(fw_image, fw_image_size, img, why)) throw_invalid_value(why);
        if (img.is_signed) throw_invalid_value("a signed image is written through recovery mode");
        check_suits(dev, img);
        // The mode is checked ahead of the first progress report, so an unknown one raises an
        // error with the camera still plugged in.
        if (update_mode != KV2_UNSIGNED_UPDATE_MODE_UPDATE && update_mode != KV2_UNSIGNED_UPDATE_MODE_READ_ONLY_SECTIONS &&
            update_mode != KV2_UNSIGNED_UPDATE_MODE_FULL)
            throw_invalid_value("unknown update mode " + std::to_string(update_mode));
        report(cb, 10, std::chrono::milliseconds(20));
        const nlohmann::json d = nlohmann::json::parse(dev.description());
        // Here the device is the camera itself, so its own description is the base and only the
        // firmware version changes.
        replace_later(dev.serial(), restarted(d, img.version), delay_member(d, "restart_delay_ms", 300));
        return 0;
    });
}

KV2_API void kv2_hardware_reset(const kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    KV2_GUARD(error, 0, [&] {
        // Does not use live(), since a reset asks for no particular extension.
        sim_device& dev = *require(device, "device").device;
        if (!dev.connected()) throw_disconnected("device " + dev.serial() + " is disconnected");
        // The camera leaves and comes back as it was described, with its
        // serial and advanced mode; streams it had running are gone.
        nlohmann::json d = nlohmann::json::parse(dev.description());
        // Serial and advanced mode are taken from the running device and override what its
        // description says.
        d["serial"] = dev.serial();
        d["advanced_mode"] = dev.info(KV2_CAMERA_INFO_ADVANCED_MODE) == "YES";
        replace_later(dev.serial(), d, delay_member(d, "restart_delay_ms", 300));
        return 0;
    });
}

KV2_API const kv2_raw_data_buffer* kv2_test_make_firmware_image(const char* product_id, const char* version,
                                                              int signed_image, int payload_size, kv2_error** error) {
    KV2_ENTRY(product_id, version, signed_image, payload_size);
    return KV2_GUARD(error, nullptr, [&]() -> const kv2_raw_data_buffer* {
        require(product_id, "product_id");
        require(version, "version");
        if (payload_size < 0) throw_invalid_value("negative payload size");
        unsigned parts[4] = {0, 0, 0, 0};
        // Three parts are enough: "5.16.0" leaves the fourth at 0, while "5.16" is refused.
        if (std::sscanf(version, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) < 3)
            throw_invalid_value(std::string("not a version: ") + version);
        std::vector<uint8_t> v = {'K', 'V', 'F', 'W'};
        put32(v, 1);
        char pid[8] = {};
        // Copies at most 8 characters, and the zeroed array pads a shorter id with NULs. The
        // fields from the magic to the flags add up to the 32 bytes of kHeaderSize.
        std::memcpy(pid, product_id, std::min(sizeof pid, std::strlen(product_id)));
        v.insert(v.end(), pid, pid + 8);
        for (unsigned p : parts) put16(v, static_cast<uint16_t>(p));
        put32(v, static_cast<uint32_t>(payload_size));
        put32(v, signed_image ? 1u : 0u);
        // A repeatable pattern, cut to one byte: i = 37 gives 259, stored as 3.
        for (int i = 0; i < payload_size; ++i) v.push_back(static_cast<uint8_t>(i * 7));
        // The order matters: the CRC is taken over header and payload before it is appended, and
        // the signature then covers the CRC too, just as parse_image checks them.
        put32(v, crc32(v.data(), v.size()));
        if (signed_image) put32(v, signature_of(v.data(), v.size()));
        auto* b = new kv2_raw_data_buffer;
        b->bytes = std::move(v);
        return b;
    });
}
