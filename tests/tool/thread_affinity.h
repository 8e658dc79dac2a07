// Reads the calling thread's affinity straight from the operating system,
// past the platform layer, so tests can check what the layer left behind.
#pragma once

#include "tool/platform.h"

platform::AffinityMask current_thread_affinity();
