// The simulator program: its options read, the script loaded and checked against them, and the
// run (in a window or headless) that ends with the summary.
#pragma once

namespace quarnel::simulator {

// Runs the simulator with the program's arguments; returns the exit status.
int Main(int argc, char** argv);

// The built-in demo scenario that a headless run without a script plays.
extern const char* const DemoScript;

}  // namespace quarnel::simulator
