// Firmware logs of the simulated cameras. While a host collects, the camera's
// firmware writes one log entry every 50 ms, cycling through a few events of
// its own. Each entry travels in the firmware's binary layout (20 bytes,
// little endian):
//   0 magic 0xA5 | 1 severity | 2 thread id | 3 module id | 4-5 file id |
//   6-7 line | 8-9 event id | 10-11 zero | 12-15 time in ms | 16-19 argument
// The parser turns entries into text from an XML description of the format:
//   <Format>
//     <Event id="1" numberOfArguments="1" format="Frame counter {0}"/>
//     <File id="1" Name="depth_ctrl.c"/> <Thread id="0" Name="MAIN"/>
//     <Module id="2" Name="DEPTH"/>
//   </Format>
// Names the description lacks read "Unknown"; an event it lacks is not parsed.
#include <korvane2/kv2_firmware.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api_export.h"
#include "api_guard.h"
#include "device.h"
#include "live_counters.h"

// Serves the simulated cameras' firmware logs: it makes binary entries, hands them out one by one
// and turns them into text. No thread writes the entries; calls that read, count or stop the live
// log first run catch_up, which appends whatever has fallen due since the last look. Per-device
// state sits in one map behind one mutex. A host starts collecting, fills a message with
// kv2_get_fw_log, loads the XML with kv2_init_fw_log_parser and only then calls
// kv2_parse_firmware_log. Flash entries take the same path into a message but need no collecting.
struct kv2_firmware_log_message : kv2sim::counted<KV2_TEST_HANDLE_FW_LOG_MESSAGE> {
    std::vector<uint8_t> bytes;
    kv2_log_severity severity = KV2_LOG_SEVERITY_NONE;
    unsigned timestamp = 0;
};

// Owns the texts that the kv2_get_fw_log_parsed_ functions point into, so those pointers last only
// until the message is parsed into again or deleted.
struct kv2_firmware_log_parsed_message : kv2sim::counted<KV2_TEST_HANDLE_FW_LOG_PARSED_MESSAGE> {
    std::string message, file, thread, module;
    kv2_log_severity severity = KV2_LOG_SEVERITY_NONE;
    unsigned line = 0;
    unsigned timestamp = 0;
};

namespace {

constexpr uint8_t kMagic = 0xA5;
constexpr size_t kEntrySize = 20;
constexpr auto kPeriod = std::chrono::milliseconds(50);
// At one entry per 50 ms, 256 entries cover the last 12.8 seconds; a host that reads less often
// loses the oldest ones.
constexpr size_t kMaxPending = 256;  // the firmware's log buffer; older entries are overwritten

struct event {
    uint16_t id;
    kv2_log_severity severity;
    uint8_t thread, module;
    uint16_t file, line;
};

// What the simulated firmware logs, in turn. Module 7 is one the shipped
// description does not name.
const event kEvents[] = {
    {1, KV2_LOG_SEVERITY_INFO, 0, 2, 1, 120},
    {2, KV2_LOG_SEVERITY_DEBUG, 1, 7, 2, 48},
    {3, KV2_LOG_SEVERITY_WARN, 1, 3, 3, 311},
};

// The ids from the XML are the keys. An event id is entered in events and arguments together,
// which the parse call relies on when it looks up the argument count.
struct parser {
    std::map<unsigned, std::string> events, files, threads, modules;
    std::map<unsigned, int> arguments;
};

// One device's log, made with these defaults the first time a call looks the device up.
// Collecting, the parser and the flash recovery are independent of each other, so stopping the
// collection keeps the parser and the unread entries.
struct log_state {
    bool collecting = false;
    // Time at which the next entry falls due; it means something only while collecting is true.
    std::chrono::steady_clock::time_point next;
    // Counts entries ever written, dropped ones included. It picks the event and is also the
    // entry's argument, so a host can see a gap in the numbers after an overflow.
    uint32_t sequence = 0;
    std::deque<std::vector<uint8_t>> pending;
    bool has_parser = false;
    parser p;
    size_t flash_read = 0;  // entries of the flash log read by the recovery in progress
};

struct logs {
    // Guards the map and every log_state in it, for all devices; hold it for as long as a
    // reference to a state is in use.
    std::mutex mutex;
    std::map<const kv2sim::sim_device*, log_state> by_device;
};

// The static is built on the first call, and the language makes that happen once even if several
// threads arrive together.
logs& all() {
    static logs l;
    return l;
}

// The common entry check: a null handle, an unplugged camera and a camera without a firmware
// logger each raise their own error, in that order. It touches no log state, so callers run it
// before they take the mutex.
kv2sim::sim_device& logger_of(const kv2_device* d) {
    auto& dev = *kv2sim::require(d, "device").device;
    if (!dev.connected()) kv2sim::throw_disconnected("device " + dev.serial() + " is disconnected");
    if (!dev.is_extendable_to(KV2_EXTENSION_FW_LOGGER))
        kv2sim::throw_not_implemented("device " + dev.serial() + " has no firmware logger");
    return dev;
}

// Writes in place, low byte first, and does not grow the vector: at + 1 must already exist. The
// value 311 (0x0137) is stored as 0x37, 0x01.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: 0x2C, 0x01, 0,
    // 0 gives 300.
    for (int i = 3; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

// One entry in the firmware's layout.
std::vector<uint8_t> entry_of(const event& e, uint32_t time_ms, uint32_t argument) {
    // The zero fill also supplies bytes 10 and 11, which nothing below writes.
    std::vector<uint8_t> b(kEntrySize, 0);
    b[0] = kMagic;
    b[1] = static_cast<uint8_t>(e.severity);
    b[2] = e.thread;
    b[3] = e.module;
    put16(b, 4, e.file);
    put16(b, 6, e.line);
    put16(b, 8, e.id);
    put32(b, 12, time_ms);
    put32(b, 16, argument);
    return b;
}

// The entries the firmware wrote since the last look (state locked).
void catch_up(const kv2sim::sim_device& dev, log_state& s) {
    if (!s.collecting) return;
    const auto now = std::chrono::steady_clock::now();
    // Works through every 50 ms step that has passed, so after a 200 ms pause four or so entries
    // appear at once, each stamped with its own due time and not with the time of this call.
    while (s.next <= now) {
        // Sequence 4 gives index 4 % 3 = 1, the event with id 2.
        const event& e = kEvents[s.sequence % std::size(kEvents)];
        // Entry times count from the device's epoch, not from the start of collecting.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.next - dev.epoch()).count();
        s.pending.push_back(entry_of(e, static_cast<uint32_t>(ms), s.sequence));
        if (s.pending.size() > kMaxPending) s.pending.pop_front();
        ++s.sequence;
        // Advancing from the due time and not from now keeps the spacing at exactly 50 ms however
        // irregular the calls are.
        s.next += kPeriod;
    }
}

// Only a missing id reads "Unknown"; an id whose Name is empty in the XML gives an empty string.
std::string name_or_unknown(const std::map<unsigned, std::string>& names, unsigned id) {
    auto it = names.find(id);
    return it == names.end() ? "Unknown" : it->second;
}

}  // namespace

extern "C" {

KV2_API void kv2_start_collecting_fw_logs(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& dev = logger_of(device);
        std::lock_guard<std::mutex> lock(all().mutex);
        auto& s = all().by_device[&dev];
        if (s.collecting) kv2sim::throw_wrong_sequence("firmware logs of " + dev.serial() + " are already collected");
        s.collecting = true;
        // The first entry is due at once. Entries left over from an earlier collection stay in the
        // queue, and the sequence goes on from where it stopped.
        s.next = std::chrono::steady_clock::now();
    });
}

KV2_API void kv2_stop_collecting_fw_logs(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, ::kv2sim::no_result{}, [&] {
        auto& dev = logger_of(device);
        std::lock_guard<std::mutex> lock(all().mutex);
        auto& s = all().by_device[&dev];
        // Must run before the flag is cleared, as catch_up does nothing once collecting is false
        // and the entries due up to this moment would be missing.
        catch_up(dev, s);
        s.collecting = false;
    });
}

KV2_API kv2_firmware_log_message* kv2_create_fw_log_message(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, nullptr, [&] {
        // Called for its checks alone; the new message is empty and not tied to the device, and
        // the caller deletes it.
        logger_of(device);
        return new kv2_firmware_log_message;
    });
}

KV2_API void kv2_delete_fw_log_message(kv2_firmware_log_message* message) {
    KV2_COUNT_CALL();
    delete message;
}

KV2_API int kv2_get_fw_log(kv2_device* device, kv2_firmware_log_message* message, kv2_error** error) {
    KV2_ENTRY(device, message);
    return KV2_GUARD(error, 0, [&] {
        auto& dev = logger_of(device);
        auto& m = kv2sim::require(message, "message");
        std::lock_guard<std::mutex> lock(all().mutex);
        auto& s = all().by_device[&dev];
        catch_up(dev, s);
        // An empty queue is not an error: the result is 0 and the message keeps what it held
        // before.
        if (s.pending.empty()) return 0;
        m.bytes = std::move(s.pending.front());
        s.pending.pop_front();
        // Severity and time are read from the entry once, so the getters need not decode the bytes
        // again.
        m.severity = static_cast<kv2_log_severity>(m.bytes[1]);
        m.timestamp = get32(m.bytes, 12);
        return 1;
    });
}

KV2_API int kv2_get_flash_log(kv2_device* device, kv2_firmware_log_message* message, kv2_error** error) {
    KV2_ENTRY(device, message);
    return KV2_GUARD(error, 0, [&] {
        auto& dev = logger_of(device);
        auto& m = kv2sim::require(message, "message");
        std::lock_guard<std::mutex> lock(all().mutex);
        auto& s = all().by_device[&dev];
        // The flash keeps one entry of each event from before the camera's
        // last shutdown; a recovery reads them in turn, then starts over.
        if (s.flash_read == std::size(kEvents)) {
            s.flash_read = 0;
            return 0;
        }
        // The entries carry made-up times of 1000, 2000 and 3000 ms and arguments 0, 1 and 2.
        // Three calls return 1, the fourth returns 0, and the fifth reads the first entry again.
        m.bytes = entry_of(kEvents[s.flash_read], static_cast<uint32_t>(1000 * (s.flash_read + 1)),
                           static_cast<uint32_t>(s.flash_read));
        ++s.flash_read;
        m.severity = static_cast<kv2_log_severity>(m.bytes[1]);
        m.timestamp = get32(m.bytes, 12);
        return 1;
    });
}

KV2_API unsigned int kv2_get_number_of_fw_logs(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, 0u, [&] {
        auto& dev = logger_of(device);
        std::lock_guard<std::mutex> lock(all().mutex);
        auto& s = all().by_device[&dev];
        catch_up(dev, s);
        return static_cast<unsigned>(s.pending.size());
    });
}

KV2_API const unsigned char* kv2_fw_log_message_data(kv2_firmware_log_message* message, kv2_error** error) {
    KV2_ENTRY(message);
    // The pointer goes into the message's own vector, so it is good only until the message is
    // filled again or deleted. Read the length with kv2_fw_log_message_size, which is 0 for a
    // message not yet filled.
    return KV2_GUARD(error, nullptr, [&] { return kv2sim::require(message, "message").bytes.data(); });
}

KV2_API int kv2_fw_log_message_size(kv2_firmware_log_message* message, kv2_error** error) {
    KV2_ENTRY(message);
    return KV2_GUARD(error, 0, [&] { return static_cast<int>(kv2sim::require(message, "message").bytes.size()); });
}

KV2_API unsigned int kv2_fw_log_message_timestamp(kv2_firmware_log_message* message, kv2_error** error) {
    KV2_ENTRY(message);
    return KV2_GUARD(error, 0u, [&] { return kv2sim::require(message, "message").timestamp; });
}

KV2_API kv2_log_severity kv2_fw_log_message_severity(const kv2_firmware_log_message* message, kv2_error** error) {
    KV2_ENTRY(message);
    return KV2_GUARD(error, KV2_LOG_SEVERITY_NONE, [&] { return kv2sim::require(message, "message").severity; });
}

KV2_API int kv2_init_fw_log_parser(kv2_device* device, const char* xml_content, kv2_error** error) {
    KV2_ENTRY(device, xml_content);
    return KV2_GUARD(error, 0, [&] {
        auto& dev = logger_of(device);
        pugi::xml_document doc;
        const auto result = doc.load_string(&kv2sim::require(xml_content, "xml_content"));
        if (!result) kv2sim::throw_invalid_value(std::string("firmware log format XML: ") + result.description());
        const pugi::xml_node root = doc.child("Format");
        if (!root) kv2sim::throw_invalid_value("firmware log format XML has no Format element");
        // Filled apart from the device's state, so XML that fails to load leaves an earlier parser
        // working, and the mutex is not held while the text is read.
        parser p;
        for (const pugi::xml_node n : root.children()) {
            const std::string kind = n.name();
            // pugixml gives 0 for an absent or non-numeric id. Of two elements of one kind with
            // the same id, the later one wins.
            const unsigned id = n.attribute("id").as_uint();
            if (kind == "Event") {
                p.events[id] = n.attribute("format").as_string();
                p.arguments[id] = n.attribute("numberOfArguments").as_int();
            } else if (kind == "File") {
                p.files[id] = n.attribute("Name").as_string();
            } else if (kind == "Thread") {
                p.threads[id] = n.attribute("Name").as_string();
            } else if (kind == "Module") {
                p.modules[id] = n.attribute("Name").as_string();
            }
        }
        std::lock_guard<std::mutex> lock(all().mutex);
        auto& s = all().by_device[&dev];
        // Replaces the whole earlier description; names from two loads are never merged.
        s.p = std::move(p);
        s.has_parser = true;
        return 1;
    });
}

KV2_API kv2_firmware_log_parsed_message* kv2_create_fw_log_parsed_message(kv2_device* device, kv2_error** error) {
    KV2_ENTRY(device);
    return KV2_GUARD(error, nullptr, [&] {
        logger_of(device);
        return new kv2_firmware_log_parsed_message;
    });
}

KV2_API void kv2_delete_fw_log_parsed_message(kv2_firmware_log_parsed_message* message) {
    KV2_COUNT_CALL();
    delete message;
}

KV2_API int kv2_parse_firmware_log(kv2_device* device, kv2_firmware_log_message* message,
                                   kv2_firmware_log_parsed_message* parsed, kv2_error** error) {
    KV2_ENTRY(device, message, parsed);
    return KV2_GUARD(error, 0, [&] {
        auto& dev = logger_of(device);
        const auto& b = kv2sim::require(message, "message").bytes;
        auto& out = kv2sim::require(parsed, "parsed");
        std::lock_guard<std::mutex> lock(all().mutex);
        const auto& s = all().by_device[&dev];
        if (!s.has_parser) kv2sim::throw_wrong_sequence("the firmware log parser is not initialised");
        // A message that was never filled has no bytes and ends here with 0. The length test must
        // come first, since it makes the fixed offsets read below valid.
        if (b.size() != kEntrySize || b[0] != kMagic) return 0;
        const unsigned id = get16(b, 8);
        auto ev = s.p.events.find(id);
        if (ev == s.p.events.end()) return 0;
        std::string text = ev->second;
        // An event declared with no arguments keeps its text as it stands, even if that contains
        // {0}.
        if (s.p.arguments.at(id) > 0) {
            const auto at = text.find("{0}");
            // Only the first {0} is replaced, 3 being its length. With the format "Frame counter
            // {0}", the entry of sequence 3 becomes "Frame counter 3".
            if (at != std::string::npos) text.replace(at, 3, std::to_string(get32(b, 16)));
        }
        out.message = text;
        out.file = name_or_unknown(s.p.files, get16(b, 4));
        out.thread = name_or_unknown(s.p.threads, b[2]);
        out.module = name_or_unknown(s.p.modules, b[3]);
        out.severity = static_cast<kv2_log_severity>(b[1]);
        out.line = get16(b, 6);
        out.timestamp = get32(b, 12);
        return 1;
    });
}

// Makes one text getter per member; name completes the function's name and member picks the string
// whose characters are returned.
#define KV2_PARSED_TEXT(name, member)                                                                        \
    KV2_API const char* kv2_get_fw_log_parsed_##name(kv2_firmware_log_parsed_message* parsed, kv2_error** error) { \
        KV2_ENTRY(parsed);                                                                                   \
        return KV2_GUARD(error, nullptr, [&] { return kv2sim::require(parsed, "parsed").member.c_str(); });   \
    }
KV2_PARSED_TEXT(message, message)
KV2_PARSED_TEXT(file_name, file)
KV2_PARSED_TEXT(thread_name, thread)
KV2_PARSED_TEXT(module_name, module)
#undef KV2_PARSED_TEXT

KV2_API kv2_log_severity kv2_get_fw_log_parsed_severity(kv2_firmware_log_parsed_message* parsed, kv2_error** error) {
    KV2_ENTRY(parsed);
    return KV2_GUARD(error, KV2_LOG_SEVERITY_NONE, [&] { return kv2sim::require(parsed, "parsed").severity; });
}

KV2_API unsigned int kv2_get_fw_log_parsed_line(kv2_firmware_log_parsed_message* parsed, kv2_error** error) {
    KV2_ENTRY(parsed);
    return KV2_GUARD(error, 0u, [&] { return kv2sim::require(parsed, "parsed").line; });
}

KV2_API unsigned int kv2_get_fw_log_parsed_timestamp(kv2_firmware_log_parsed_message* parsed, kv2_error** error) {
    KV2_ENTRY(parsed);
    return KV2_GUARD(error, 0u, [&] { return kv2sim::require(parsed, "parsed").timestamp; });
}

}
