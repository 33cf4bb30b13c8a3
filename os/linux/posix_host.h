// What tests may steer in the POSIX file services (os/linux/posix_host.cpp).
#pragma once

namespace hostposix {

// true (the default): copyStreamRange copies inside the kernel where it can.
// false: it answers CopyRangeNotOffered with nothing copied, as on a system
// without such a copy, so its callers' own copy loops do all the work.
void offerCopyRange(bool offered);

}  // namespace hostposix
