#pragma once
// The library's notification thread: user callbacks about plug events and
// option changes run here, in the order they were posted, never on the
// thread that caused them.
#include <functional>

namespace kv2sim {
void post_notification(std::function<void()> task);
// Blocks until every notification posted before the call has run and let go
// of what it held; returns at once on the notification thread itself.
void flush_notifications();
}
