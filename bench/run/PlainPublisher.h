#pragma once

// The plain client's publishing: the database work of a run, file by file,
// on statements prepared once, as the yardstick for paldrin-cli.

#include "BenchFixture.h"

#include <filesystem>
#include <utility>

namespace benchrun {

// Publishes the list in `folder` into `db`; returns the wall time and the
// processor time of this process, which embedded includes the engine's
// work, as paldrin-cli's does.
std::pair<double, double> plainPublish(const Database& db, const std::filesystem::path& folder);

// Every stored content row of every file, fetched in file order in one read
// transaction: the least any republish has to do. Returns its wall time.
double bareFetch(const Database& db);

} // namespace benchrun
