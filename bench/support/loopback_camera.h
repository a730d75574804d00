// A simulated GigE Vision camera on a loopback address inside a benchmark's
// own network namespace, keeping the smallest command history.
#pragma once

#include <memory>

#include "gigecam/Camera.h"
#include "netns/netns.h"

inline std::unique_ptr<gigecam::Camera> StartLoopbackCamera(const netns::Namespace& ns,
                                                            const char* address = "127.0.0.2") {
  gigecam::CameraConfig c;
  c.placement.netns = ns.name();
  c.placement.bindAddress = address;
  c.historyLimit = 1;
  auto camera = std::make_unique<gigecam::Camera>(c);
  camera->start();
  return camera;
}
