#include "cli/orb_main.h"

// A negative result reaches a POSIX shell as its low eight bits (-10 as 246).
int main(int argc, char** argv) { return orb::OrbMain(argc, argv); }
