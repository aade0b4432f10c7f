// The program KavrelMonitor: the management controller monitor and the shutdown service.
#include "process_entry.h"

int wmain(int argc, WCHAR** argv) {
  return KavrelMonitorMain(argc, argv);
}
