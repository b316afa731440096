#pragma once

// paldrin-cli reaching the server through a relay that adds 0, 1 and 5 ms
// each way (0, 2 and 10 ms round trip) and counts round trips and bytes: one
// file of 2,000 lines and a list of 100 files of 20 lines, each step batched
// and row by row (batch size 1), beside the plain client's round trips for
// the same work; then the first publish of 100 files of 2,000 lines at 10 ms,
// batched against row by row.

#include "BenchFixture.h"

namespace benchrun {

// `countsOnly`: the batched steps without added delay, for their round trips.
// Needs the test server's settings.
void relayCases(const Workspace& workspace, bool countsOnly);

} // namespace benchrun
