#pragma once

// Tables without keys or indexes, as in the databases made before the keys
// were added, against the reference schema.

#include "BenchFixture.h"

#include <string>

namespace benchrun {

// Tables holding 20 files of 20,000 lines; then one file loses its last
// 1,000 lines and another has 1 % of its lines changed. Both schemas must
// end with the same digest.
void unindexedCase(const Workspace& workspace, const std::string& mode, int rounds);

} // namespace benchrun
