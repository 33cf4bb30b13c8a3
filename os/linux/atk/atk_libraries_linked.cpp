#include "os/linux/atk/atk_libraries.h"

namespace atkadapter {

bool librariesLoaded() { return true; }  // named at load time: they are there

}  // namespace atkadapter
