// The elevated copy that the metadata tests start: like flatscope's entry,
// a program whose work with "--enable_metadata" is only that.
#include "viewer/toasts/metadata_helper.h"

#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--enable_metadata") == 0) return kv2::run_enable_metadata();
    return 2;
}
