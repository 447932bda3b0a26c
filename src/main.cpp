/*
 * Passes the command line to run_application and returns its result as the exit code.
 */
#include "app/app_controller.h"

int main(int argc, char** argv) {
  return pharnel::run_application(argc, argv);
}
