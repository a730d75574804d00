// The calibrator's entry: parses the command line, answers the informational
// requests, runs the chosen front end and returns the exit status.
#pragma once

void ListConnectedCameras();
// Result codes that do not fit an exit status are printed; the status is then 1.
int ExitStatus(int code);
int RunCalibrator(int argc, char** argv);
