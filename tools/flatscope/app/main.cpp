// flatscope's entry: "--enable_metadata" first, then the main routine under
// the crash filter with the standard error stream captured; a failed run
// shows what was written there in the crash box.
#include "flatscope/app/crash_report.h"
#include "flatscope/app/error_capture.h"
#include "flatscope/app/program.h"

#include <viewer/toasts/metadata_helper.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--enable_metadata") == 0) std::exit(kv2::run_enable_metadata());

    kv2::flatscope::error_capture capture;
    const int result = kv2::flatscope::run_with_crash_handler(argc, argv, kv2::flatscope::flatscope_main,
                                                              [&capture] { return capture.try_text(); });
    const std::string text = capture.text();
    capture.restore();
    if (result == 1) kv2::flatscope::show_crash_report(text);
    return result;
}
