// The main program "Tarvex批扫平台": the application object (built before main) opens the
// desktop and runs the main dialog, which ends the process itself.
#include "scanner/VondrelApp.h"

int main(int argc, char** argv) {
  if (!theApp.InitApplication(argc, argv)) return 1;
  return theApp.InitInstance();
}
