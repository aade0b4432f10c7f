// Steps of other parts of the 10 GbE family that the built parts call directly and that are not
// built yet (flash mapping and detection, the LinkSec, filter and time-sync defaults, descriptor
// rings and packet buffers). Each answers "not implemented" and touches nothing; a
// part's own code replaces its line here.
#include "tarvo_module.h"

extern "C" {

}  // extern "C"
