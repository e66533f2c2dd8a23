/*
 * Passes the process arguments on to Main and returns its result as the exit status.
 */
#include "Program.h"

int main(int argc, char** argv) {
  return quarnel::simulator::Main(argc, argv);
}
