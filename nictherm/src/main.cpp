// The program nictherm: the NIC thermal monitor service.
#include "tmsvc.h"

int wmain(int argc, WCHAR** argv) {
  return nictherm::ServiceProgramMain(argc, argv);
}
