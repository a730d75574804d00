/*
 * Hands the arguments to RunNetassign and exits with its status.
 */
#include "program.h"

int main(int argc, char** argv) { return netassign::RunNetassign(argc, argv); }
