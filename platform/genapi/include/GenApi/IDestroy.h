/*
 * Lets an owner end an object's life through Destroy() instead of delete.
 */
#pragma once

namespace GenApi {

struct IDestroy {
  virtual ~IDestroy() = default;
  virtual void Destroy() = 0;
};

}  // namespace GenApi
