// The software GL driver under the sanitizers. Linking ds_gldriver gives a
// test program the leak and thread checker suppressions for the driver and
// the X and windowing libraries; pin_gl_driver keeps their modules loaded.
#pragma once

namespace gldriver {

// The GL driver unloads its modules at exit, leaving the leak checker with
// frames it cannot name; pinned modules keep their names for the
// suppressions. Call once a GL context has been made (the driver itself is
// pinned at any time).
void pin_gl_driver();

}  // namespace gldriver
