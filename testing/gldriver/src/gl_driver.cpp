#include "gldriver/gl_driver.h"

#include <dlfcn.h>
#include <link.h>

// The GL driver and the X libraries keep process-lifetime allocations that
// they free only at exit, if ever.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libglfw.so\n"
           "leak:libglut.so\n"
           "leak:libdbus-1.so\n";
}

// The software GL driver synchronises its own threads in code that the
// thread checker does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\ncalled_from_lib:libgallium\nrace:swrast_dri.so\nrace:libgallium\n"
           "race:libLLVM\ndeadlock:libLLVM\ndeadlock:swrast_dri.so\n";
}

namespace gldriver {

void pin_gl_driver() {
    // The driver itself, loaded now if no context has loaded it yet.
    static void* const driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace gldriver
