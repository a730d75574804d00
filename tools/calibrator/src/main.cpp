// calibrator: field calibration of one connected depth camera.
#include "calibrator_main.h"

int main(int argc, char** argv) { return RunCalibrator(argc, argv); }
