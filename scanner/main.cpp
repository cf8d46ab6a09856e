// The main program "Tarvex批扫平台": the application object (built before main) runs the main
// dialog, which ends the process itself.
#include "scanner/VondrelApp.h"

int main() { return theApp.InitInstance(); }
