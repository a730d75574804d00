// Firmware logs: collected entries in the firmware's 20-byte layout and the
// parser that names them from a format description.
#include <korvane2/kv2_firmware.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim_support.h"

namespace {

class firmware_log_test : public sim_fixture {
protected:
    // The next collected entry, waiting for the firmware to write one.
    static std::vector<unsigned char> next(kv2_device* d, kv2_firmware_log_message* m) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A result of 0 means no entry is ready yet, so the loop asks again every 10 ms. The
        // ten-second deadline turns a firmware that writes nothing into a thrown error instead of
        // an endless wait.
        while (KV2_OK(kv2_get_fw_log(d, m, &e)) == 0) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no firmware log came");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The bytes are copied into a vector of their own, so `first` in the test below keeps its
        // contents when the same message object is filled again for `second`.
        const unsigned char* p = KV2_OK(kv2_fw_log_message_data(m, &e));
        return {p, p + KV2_OK(kv2_fw_log_message_size(m, &e))};
    }
};

TEST_F(firmware_log_test, entries_come_in_turn_and_parse_by_the_description) {
    auto d = first_device();
    ASSERT_EQ(KV2_OK(kv2_is_device_extendable_to(d.get(), KV2_EXTENSION_FW_LOGGER, &e)), 1);
    owner<kv2_firmware_log_message> m(KV2_OK(kv2_create_fw_log_message(d.get(), &e)), kv2_delete_fw_log_message);
    owner<kv2_firmware_log_parsed_message> parsed(KV2_OK(kv2_create_fw_log_parsed_message(d.get(), &e)),
                                                  kv2_delete_fw_log_parsed_message);
    EXPECT_EQ(KV2_OK(kv2_get_fw_log(d.get(), m.get(), &e)), 0) << "nothing before collecting starts";
    // No format description has been loaded yet, so parsing is refused as a call out of order.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_parse_firmware_log(d.get(), m.get(), parsed.get(), &e)),
              KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);

    KV2_OK_VOID(kv2_start_collecting_fw_logs(d.get(), &e));
    const auto first = next(d.get(), m.get());
    // Ends the test on a wrong size, because the checks below index the entry up to byte 9.
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first[0], 0xA5);
    EXPECT_EQ(first[1], KV2_LOG_SEVERITY_INFO);
    // The id is stored low byte first: bytes 1 and 0 give 1 | 0 << 8 = 1, the shift being done
    // before the or.
    EXPECT_EQ(first[8] | first[9] << 8, 1) << "event id";
    EXPECT_EQ(KV2_OK(kv2_fw_log_message_severity(m.get(), &e)), KV2_LOG_SEVERITY_INFO);

    // A description that breaks off is an error, not a result of 0, and a good one can still be
    // loaded after it.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_init_fw_log_parser(d.get(), "<Format><Event", &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // These ids pair with the ids in the entry: event 1 puts its one argument in place of {0}, and
    // file 1, thread 0 and module 2 supply the names expected below.
    ASSERT_EQ(KV2_OK(kv2_init_fw_log_parser(d.get(), R"(<Format>
        <Event id="1" numberOfArguments="1" format="Frame counter {0}"/>
        <File id="1" Name="depth_ctrl.c"/> <Thread id="0" Name="MAIN"/> <Module id="2" Name="DEPTH"/>
      </Format>)", &e)), 1);
    ASSERT_EQ(KV2_OK(kv2_parse_firmware_log(d.get(), m.get(), parsed.get(), &e)), 1);
    EXPECT_STREQ(KV2_OK(kv2_get_fw_log_parsed_message(parsed.get(), &e)), "Frame counter 0");
    EXPECT_STREQ(KV2_OK(kv2_get_fw_log_parsed_file_name(parsed.get(), &e)), "depth_ctrl.c");
    EXPECT_STREQ(KV2_OK(kv2_get_fw_log_parsed_thread_name(parsed.get(), &e)), "MAIN");
    EXPECT_STREQ(KV2_OK(kv2_get_fw_log_parsed_module_name(parsed.get(), &e)), "DEPTH");
    // The line number comes from the entry, as the description holds none.
    EXPECT_EQ(KV2_OK(kv2_get_fw_log_parsed_line(parsed.get(), &e)), 120u);

    // The second event is one the description does not name.
    const auto second = next(d.get(), m.get());
    EXPECT_EQ(second[8] | second[9] << 8, 2);
    // An event id without a description gives 0 and no error.
    EXPECT_EQ(KV2_OK(kv2_parse_firmware_log(d.get(), m.get(), parsed.get(), &e)), 0);
    KV2_OK_VOID(kv2_stop_collecting_fw_logs(d.get(), &e));
}

}  // namespace
