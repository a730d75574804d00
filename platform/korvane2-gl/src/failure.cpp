/*
 * Checks a caller's API version and turns the exception in flight into a kv2_error for the guarded
 * templates.
 */
#include "failure.h"

#include <korvane2/kv2.h>
#include <korvane2/kv2_frame_ext.h>

namespace kv2gl {

void check_api_version(int api_version) {
    // Versions are packed as major * 10000 + minor * 100 + patch: 20503 gives major 2 and minor 5,
    // and the patch part is ignored.
    const int major = api_version / 10000, minor = (api_version % 10000) / 100;
    if (major != KV2_API_MAJOR_VERSION || minor > KV2_API_MINOR_VERSION)
        throw failure(KV2_EXCEPTION_TYPE_INVALID_VALUE,
                      "API version mismatch: korvane2-gl " + std::to_string(KV2_API_VERSION) +
                          ", caller " + std::to_string(api_version));
}

void report_current_exception(const char* function, const std::string& args, kv2_error** error) {
    std::string message = "unknown error";
    kv2_exception_type type = KV2_EXCEPTION_TYPE_UNKNOWN;
    try {
        // Rethrows to sort the exception by type, so this function may run only inside a catch
        // block; without an active exception the bare throw terminates the program. `failure` is
        // caught ahead of its base std::exception to keep its type.
        throw;
    } catch (const failure& f) {
        message = f.what();
        type = f.type;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    if (error) *error = kv2_create_error(message.c_str(), function, args.c_str(), type);
}

}  // namespace kv2gl
