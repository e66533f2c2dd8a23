/*
 * Passes the command line on and returns the resulting exit status unchanged.
 */
#include "simulator/App.h"

int main(int argc, char** argv) {
  return quarnel_sim::Main(argc, argv);
}
