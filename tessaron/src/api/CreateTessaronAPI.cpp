// The public factory of the camera API object.
#include "tessaron/TessaronAPI.h"

#include "api/CTessaronAPI.h"

namespace tsx {

void TessaronAPIDeleter::operator()(ITessaronAPI* api) const {
  if (!api) return;
  auto* object = static_cast<CTessaronAPI*>(api);
  object->Stop();
  delete object;  // the destructor waits for the shutdown task
}

TessaronAPIPtr CreateTessaronAPI() {
  auto api = std::make_unique<CTessaronAPI>();
  api->Start();
  return TessaronAPIPtr(api.release());
}

}  // namespace tsx
