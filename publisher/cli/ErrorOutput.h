#pragma once

#include <string>

// What paldrin-cli says on standard error besides the summaries.

// One line on standard error, after whatever standard output holds so far,
// in the console's encoding.
void printError(const std::string& text);

// The status with a failed write to standard output added: `failure` names
// why the write failed, or is empty. The list is finished, but a pipeline
// must not take the run for a clean one.
int withOutputFailure(int status, const std::string& failure);
