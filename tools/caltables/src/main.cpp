/*
 * Runs the tables tool and makes its result the exit code.
 */
#include "program.h"

int main() { return RunCalibrationTablesTool(); }
