#pragma once
// The tables tool from start to exit: the library started with its
// heartbeat and event callback, a camera chosen and connected, one menu
// action, the camera's heartbeat time-out put back and the camera
// disconnected, the library ended, and a wait for Enter. 0 when the chosen
// action did all it was asked to (or the user chose to exit), 1 when the
// tool ends with nothing done or the action failed (it has said why). A
// SIGINT or SIGTERM gives the camera back and ends the tool by the signal.
int RunCalibrationTablesTool();
