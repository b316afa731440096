#pragma once

#include "OutputFormat.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What paldrin-cli's command line asks for.
struct Options {
    enum class Action { Publish, Help, Version };
    Action action = Action::Publish;
    bool dryRun = false;
    bool verify = false;
    // Quiet: errors only. Verbose: also where the run connects and reads, and how long it took.
    enum class Verbosity { Quiet, Normal, Verbose };
    Verbosity verbosity = Verbosity::Normal;
    std::optional<int> timeout; // seconds; 0 is no bound
    std::optional<int> lockTimeout;
    OutputFormat format = OutputFormat::Text;
    // The program folder of the run, as given: the list file and its entries
    // are read from there instead of from the program's own folder.
    std::optional<std::string> folder;
    // Another list file, as given.
    std::optional<std::string> listFile;
    // Argument 0 and the positional arguments, each unchanged and in its
    // place, as parseLaunchArguments reads them.
    std::vector<std::string> arguments;
};

// A command line the program refuses; the text names the option or argument.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the program's arguments (argument 0 first). Options may stand before,
// between or after the seven positional arguments, `--name=value` and
// `--name value` alike; after "--" every argument is positional. An unknown
// option, a missing or malformed value, --dry-run with --verify, --quiet with
// --verbose and an eighth
// positional argument throw OptionError. --help and --version are acted on
// where they stand: what follows them is not read.
Options parseOptions(const std::vector<std::string>& arguments);

// The synopsis and where to read more, for a refused command line.
std::string usageText();

// The line that points to --help.
std::string helpHint();

// All that --help prints.
std::string helpText();
