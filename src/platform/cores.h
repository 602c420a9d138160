// The processor cores this process may run on.
#pragma once

namespace velta::platform {

// The number of cores in the process's affinity mask (at least 1), which
// may be fewer than the machine has (taskset, a container's cpuset).
unsigned UsableCores();

}  // namespace velta::platform
