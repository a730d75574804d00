#pragma once
// The tables tool from start to exit: the library started with its
// heartbeat and event callback, a camera chosen and connected, one menu
// action, the camera's heartbeat time-out put back and the camera
// disconnected, the library ended, and a wait for Enter. 0, or 1 when the
// chosen action failed (it has said why).
int RunCalibrationTablesTool();
