// Messages on a Unix-domain socket that carry a file descriptor beside
// their bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace os {

// Sends `head` and then `data` as one message on `socket`, passing `fd`
// with it when it is not negative; retried when a signal interrupts it. The
// bytes sent, or -1 with errno set.
ssize_t send_with_fd(int socket, const void* head, std::size_t head_size, const void* data, std::size_t size,
                     int fd = -1);

}  // namespace os
