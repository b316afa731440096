#pragma once

// What standard output says of each entry.
enum class OutputFormat {
    Text, // "NAME: OUTCOME", or a dry run's or a verification's "ENTRY: FINDING"
    Json, // one JSON object per entry and a summary object last
};
