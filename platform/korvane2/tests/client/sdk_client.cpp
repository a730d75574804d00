// A small program on the camera SDK: opens a context, lists the cameras and
// says how many it found and the first one's name.
#include <korvane2/kv2.h>

#include <cstdio>

int main() {
    kv2_error* e = nullptr;
    kv2_context* ctx = kv2_create_context_ex(KV2_API_VERSION, nullptr, &e);
    if (e) {
        std::fprintf(stderr, "no context: %s\n", kv2_get_error_message(e));
        return 1;
    }
    kv2_device_list* list = kv2_query_devices(ctx, &e);
    const int n = e ? 0 : kv2_get_device_count(list, &e);
    std::printf("cameras: %d\n", n);
    if (n > 0) {
        kv2_device* d = kv2_create_device(list, 0, &e);
        if (d) {
            std::printf("first: %s\n", kv2_get_device_info(d, KV2_CAMERA_INFO_NAME, &e));
            kv2_delete_device(d);
        }
    }
    kv2_delete_device_list(list);
    kv2_delete_context(ctx);
    return 0;
}
