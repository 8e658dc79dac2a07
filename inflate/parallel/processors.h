// The number of processors this process may run on, behind one call: the
// system's affinity where it tells, the standard library's count otherwise.
#pragma once

namespace tarrow {

unsigned usable_processors() noexcept;

}  // namespace tarrow
