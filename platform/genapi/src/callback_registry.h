// Process-wide table from callback handle to the node holding the callback,
// so that a stale or foreign handle is refused instead of followed.
#pragma once

#include "GenApi/Types.h"

namespace GenApi::impl {

class Node;

CallbackHandleType AddCallbackHandle(Node* node);
void RemoveCallbackHandle(CallbackHandleType handle);
Node* FindCallbackHandle(CallbackHandleType handle);

}  // namespace GenApi::impl
