#include "viewer/toasts/output_model.h"

#include <core/config_file.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

namespace kv2 {

namespace {

constexpr const char* source_file = "common/output-model";
// The GUI time's origin: the window library's own clock may only be read
// from its thread once it is initialised, and log lines come from any thread.
const std::chrono::steady_clock::time_point gui_epoch = std::chrono::steady_clock::now();
constexpr auto poll_period = std::chrono::milliseconds(100);

// The result of an SDK call; raises the error the call left in `e` (read
// after the call, whatever the order of evaluation of the arguments).
template <class T>
T checked(T result, kv2_error*& e) {
    kv2_error* failure = e;
    e = nullptr;
    error::handle(failure);
    return result;
}

// One device whose logs are being collected.
struct logger {
    device dev;
    bool parser_ready = false;
};

}  // namespace

bool is_firmware_logger(const device& d) {
    kv2_error* e = nullptr;
    const int r = kv2_is_device_extendable_to(d.get().get(), KV2_EXTENSION_FW_LOGGER, &e);
    error::handle(e);
    return r > 0;
}

std::string firmware_log_hex(const unsigned char* data, int size) {
    std::string text;
    char two[4];
    for (int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x ", data[i]);
        text += two;
    }
    return text;
}

output_model::output_model() {
    config_file& settings = config_file::instance();
    output_open = settings.get_or_default("viewer_model.output_open", false);
    dashboard_open = settings.get_or_default("viewer_model.dashboard_open", true);
    if (settings.contains("viewer_model.search_term")) search_term = settings.get("viewer_model.search_term").str();
    search_open = !search_term.empty();
    add_dashboard("Frame Drops per Second");
    thread_ = std::thread([this] { firmware_log_thread(); });
}

output_model::~output_model() {
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        stop_ = 1;
    }
    stop_signal_.notify_all();
    thread_.join();
}

void output_model::add_log(int severity, const std::string& file, int line, const std::string& text) {
    if (text.empty()) return;
    char stamp[80] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    log_entry entry{text, file, severity, line, std::chrono::duration<double>(std::chrono::steady_clock::now() - gui_epoch).count(), stamp,
                    false};
    log_.enqueue(std::move(entry));
    new_log = true;
}

std::vector<log_entry> output_model::entries() const {
    const std::deque<log_entry> items = log_.items();
    return {items.begin(), items.end()};
}

void output_model::update_dashboards(frame f) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : dashboards_) d->add_frame(f);
    for (const frame_queue& queue : queues_) queue.enqueue(f);
}

frame_queue output_model::open_dashboard(unsigned capacity, bool keep_frames) {
    frame_queue queue(capacity, keep_frames);
    std::lock_guard<std::mutex> lock(mutex_);
    queues_.push_back(queue);
    return queue;
}

void output_model::add_dashboard(const std::string& name) {
    std::shared_ptr<stream_dashboard> d;
    if (name == "Frame Drops per Second") d = std::make_shared<frame_drops_dashboard>(name, &late_frames, &frame_count);
    if (!d) return;
    std::lock_guard<std::mutex> lock(mutex_);
    dashboards_.push_back(std::move(d));
}

std::vector<std::shared_ptr<stream_dashboard>> output_model::dashboards() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dashboards_;
}

void output_model::set_firmware_log_devices(std::vector<device> devices) {
    std::lock_guard<std::mutex> lock(devices_mutex_);
    devices_ = std::move(devices);
}

bool output_model::pause() {
    std::unique_lock<std::mutex> lock(stop_mutex_);
    return !stop_signal_.wait_for(lock, poll_period, [this] { return stop_ != 0; });
}

void output_model::firmware_log_thread() {
    while (stop_ == 0) {
        if (firmware_logs_on_) {
            std::vector<device> copy;
            {
                std::lock_guard<std::mutex> lock(devices_mutex_);
                copy = devices_;
            }
            std::vector<logger> loggers;
            const std::string xml_path = config_file::instance().get("viewer_model.hwlogger_xml").str();
            for (const device& d : copy) {
                try {
                    if (!is_firmware_logger(d)) continue;
                    logger l{d, false};
                    std::ifstream file(xml_path);
                    if (file) {
                        const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                        kv2_error* e = nullptr;
                        try {
                            l.parser_ready = checked(kv2_init_fw_log_parser(d.get().get(), xml.c_str(), &e), e) != 0;
                        } catch (const std::exception& ex) {
                            add_log(2, source_file, 52,
                                    "Invalid Hardware Logger XML at '" + xml_path + "': " + ex.what() +
                                        "\nEither configure valid XML or remove it");
                            continue;
                        }
                    }
                    kv2_error* e = nullptr;
                    kv2_start_collecting_fw_logs(d.get().get(), &e);
                    error::handle(e);
                    loggers.push_back(l);
                } catch (const std::exception& ex) {
                    // A device that cannot start collecting is left out.
                    add_log(2, source_file, 114, std::string("Failed to fetch firmware logs: ") + ex.what());
                }
            }
            while (firmware_logs_on_ && stop_ == 0) {
                for (const logger& l : loggers) {
                    kv2_device* dev = l.dev.get().get();
                    try {
                        kv2_error* e = nullptr;
                        std::shared_ptr<kv2_firmware_log_message> message(
                            checked(kv2_create_fw_log_message(dev, &e), e), kv2_delete_fw_log_message);
                        for (;;) {
                            if (checked(kv2_get_fw_log(dev, message.get(), &e), e) == 0) break;
                            std::shared_ptr<kv2_firmware_log_parsed_message> parsed(
                                checked(kv2_create_fw_log_parsed_message(dev, &e), e),
                                kv2_delete_fw_log_parsed_message);
                            const int severity = checked(kv2_fw_log_message_severity(message.get(), &e), e);
                            if (l.parser_ready &&
                                checked(kv2_parse_firmware_log(dev, message.get(), parsed.get(), &e), e) != 0) {
                                std::string module =
                                    "[" + std::string(checked(kv2_get_fw_log_parsed_module_name(parsed.get(), &e), e)) +
                                    "]";
                                if (module == "[Unknown]") module.clear();
                                const std::string file = checked(kv2_get_fw_log_parsed_file_name(parsed.get(), &e), e);
                                const int line =
                                    static_cast<int>(checked(kv2_get_fw_log_parsed_line(parsed.get(), &e), e));
                                const std::string thread = checked(kv2_get_fw_log_parsed_thread_name(parsed.get(), &e), e);
                                const std::string text = checked(kv2_get_fw_log_parsed_message(parsed.get(), &e), e);
                                add_log(severity, file, line, "FW-LOG [" + thread + "]" + module + text);
                            } else {
                                const int size = checked(kv2_fw_log_message_size(message.get(), &e), e);
                                const unsigned char* data = checked(kv2_fw_log_message_data(message.get(), &e), e);
                                add_log(severity, source_file, 0, firmware_log_hex(data, size));
                            }
                            if (!firmware_logs_on_ && checked(kv2_get_number_of_fw_logs(dev, &e), e) == 0) break;
                        }
                    } catch (const std::exception& ex) {
                        add_log(2, source_file, 114, std::string("Failed to fetch firmware logs: ") + ex.what());
                    }
                }
                if (!pause()) break;
            }
            for (const logger& l : loggers) {
                kv2_error* e = nullptr;
                kv2_stop_collecting_fw_logs(l.dev.get().get(), &e);
                if (e) kv2_free_error(e);
            }
        }
        if (!pause()) break;
    }
}

}  // namespace kv2
