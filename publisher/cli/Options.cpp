/*
 * Turns the command line into an Options value and builds the texts that explain it. One table of
 * options feeds both halves: getopt_long's names and letters come from it, and so do the synopsis,
 * the option list and the names in refusals. parseOptions walks the arguments in order, files
 * positionals and options into the result, and throws OptionError at the first thing it refuses.
 * getopt_long keeps its position in global variables, so two calls of parseOptions must not
 * overlap.
 */
#include "Options.h"

#include "ExitStatus.h"
#include "text/Number.h"

#include <getopt.h>

#include <cstddef>
#include <string_view>

namespace {

// What getopt_long returns for each option; the long-only ones lie past every
// character so that they never meet a short option's letter.
enum OptionId : int {
    // An option with a short form uses its letter as id, so -C and --folder come back from
    // getopt_long as the same value and need one branch.
    kFolder = 'C',
    kHelp = 'h',
    kQuiet = 'q',
    kVerbose = 'v',
    kDryRun = 256,
    kVerify,
    kTimeout,
    kLockTimeout,
    kList,
    kVersion,
    kFormat,
};

// The fields orPrevious and action shape only the synopsis. That two options exclude each other is
// enforced separately, in applyOption and parseOptions.
struct OptionRow {
    OptionId id;
    const char* name;
    char letter;           // the short form, or 0
    const char* valueName; // nullptr: the option takes no value
    int leastSeconds;      // a value's smallest number
    bool orPrevious;       // an alternative to the option before it
    bool action;           // does something else than a run: on the synopsis line of its own
    const char* help;
};

// Longest time-out an option takes: a day.
constexpr int kLongestSetting = 86400;

// The one table of options: getopt_long reads it, and the usage is printed from it.
constexpr OptionRow kOptions[] = {
    {kDryRun, "dry-run", 0, nullptr, 0, false, false,
     "connect, read and compare, and print for each entry what a real run would do, without "
     "writing anything"},
    {kVerify, "verify", 0, nullptr, 0, true, false,
     "connect read-only and compare every listed file, stamp and content lines, with what the "
     "repository holds: one line per entry ('same', 'differs: ...', 'missing', 'skipped, "
     "REASON', 'refused, REASON'); exit status 0 when every entry is the same or skipped, "
     "else 1"},
    {kTimeout, "timeout", 0, "SECONDS", 0, false, false,
     "end the run when the server leaves one request unanswered for SECONDS (also when "
     "connecting): the file under way is rolled back and counted failed, its entry and line "
     "named, exit status 75; default: 60 more than the lock time-out; 0: no bound"},
    {kLockTimeout, "lock-timeout", 0, "SECONDS", 1, false, false,
     "wait at most SECONDS for another publisher that holds the repository tables; then the "
     "file is counted failed, nothing of it written, and the run ends (exit status 75); "
     "default: PALDRIN_LOCK_TIMEOUT, or 60"},
    {kFormat, "format", 0, "FORMAT", 0, false, false,
     "what standard output says of each entry: 'text' (the default), one line 'NAME: OUTCOME' "
     "per file, OUTCOME one of published, unchanged, failed, unknown (with --dry-run and "
     "--verify: 'ENTRY: FINDING'); or 'json', one JSON object per line for each entry and a "
     "summary object last"},
    {kFolder, "folder", 'C', "DIR", 0, false, false,
     "the program folder of the run: ListaArquivos.txt and the files it lists are read from "
     "DIR instead of from the folder of the program itself"},
    {kList, "list", 0, "FILE", 0, false, false,
     "read the list from FILE instead of ListaArquivos.txt (a relative FILE is taken from the "
     "current folder); its entries stay relative to the program folder"},
    {kQuiet, "quiet", 'q', nullptr, 0, false, false,
     "print errors only: no line per file, no progress bar, no skipped entries, no summary "
     "(--dry-run: only the files refused; --verify: only the entries that differ, are missing "
     "or are refused); the exit status tells the outcome"},
    {kVerbose, "verbose", 'v', nullptr, 0, true, false,
     "also print on standard error the database and the user the run connects as (never the "
     "password), the program folder and the list file it reads, and how long it took"},
    {kHelp, "help", 'h', nullptr, 0, false, true, "print this text and exit"},
    {kVersion, "version", 0, nullptr, 0, false, true, "print the program's version and exit"},
};

// The program's own name is not counted, though it takes index 0 of Options::arguments; the
// password is therefore argument 7.
constexpr std::size_t kPositionalCount = 7;
constexpr char kPositionals[] =
    "CAPTION SERVER DATABASE-PATH REPOSITORY-FOLDER LAUNCH-TOKEN USER PASSWORD";

// Returns null for what getopt_long reports besides options: 1 for a positional argument, ':' for
// a missing value and '?' for a refused option. The pointer leads into the constant table and
// stays valid.
const OptionRow* optionWithId(int id) {
    for (const OptionRow& row : kOptions) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

std::string longName(const OptionRow& row) {
    return std::string("--") + row.name;
}

bool takesSeconds(const OptionRow& row) {
    return row.id == kTimeout || row.id == kLockTimeout;
}

// What an option's value must be, for a refusal.
std::string valueWanted(const OptionRow& row) {
    // For --lock-timeout this reads "a whole number of seconds from 1 to 86400"; for --timeout the
    // range starts at 0, which means no bound.
    if (takesSeconds(row)) {
        return "a whole number of seconds from " + std::to_string(row.leastSeconds) + " to " +
               std::to_string(kLongestSetting);
    }
    if (row.id == kFormat) {
        return "'text' or 'json'";
    }
    return row.id == kFolder ? "a folder" : "a file name";
}

// Refuses only an empty value, as in --folder=, and does not look whether the folder or file
// exists.
std::string path(const OptionRow& row, const std::string& value) {
    if (value.empty()) {
        throw OptionError(longName(row) + " takes " + valueWanted(row) + ", not ''");
    }
    return value;
}

// The bounds come from the option's row, the same ones that valueWanted names in the refusal.
int seconds(const OptionRow& row, const std::string& value) {
    const auto number = text::numberInRange(value, row.leastSeconds, kLongestSetting);
    if (!number) {
        throw OptionError(longName(row) + " takes " + valueWanted(row) + ", not '" + value + "'");
    }
    return *number;
}

OutputFormat outputFormat(const OptionRow& row, const std::string& value) {
    if (value == "text") {
        return OutputFormat::Text;
    }
    if (value == "json") {
        return OutputFormat::Json;
    }
    throw OptionError(longName(row) + " takes " + valueWanted(row) + ", not '" + value + "'");
}

// getopt_long says only that an option was not taken; the argument itself
// tells whether it is unknown, ambiguous or was given a value it takes none of.
[[noreturn]] void refuseOption(const std::string& argument, int letter) {
    // A short option may stand in a cluster, so the argument is quoted too when it holds more than
    // the refused letter: -qx gives "unknown option '-x' in '-qx'".
    if (argument.rfind("--", 0) != 0) {
        const std::string option = std::string("-") + static_cast<char>(letter);
        throw OptionError("unknown option '" + option + "'" +
                          (argument == option ? "" : " in '" + argument + "'"));
    }
    // Takes the name between the dashes and any '='. Without an '=' the count is still huge after
    // the subtraction, and substr stops at the end of the argument.
    const std::string typed = argument.substr(2, argument.find('=') - 2);
    std::vector<const OptionRow*> matches;
    for (const OptionRow& row : kOptions) {
        // An exact name ends the search and drops the prefixes gathered so far, so a full name is
        // never called ambiguous.
        if (typed == row.name) {
            matches = {&row};
            break;
        }
        if (!typed.empty() && std::string_view(row.name).substr(0, typed.size()) == typed) {
            matches.push_back(&row);
        }
    }
    // A single match with an '=' was given a value it does not take: --quiet=1 gives "--quiet
    // takes no value", and so does the abbreviation --qui=1.
    if (matches.size() == 1 && argument.find('=') != std::string::npos) {
        throw OptionError(longName(*matches[0]) + " takes no value");
    }
    // getopt_long accepts an abbreviation that fits one name only. --fo fits two, and the refusal
    // lists them in table order: --format, --folder.
    if (matches.size() > 1) {
        std::string names;
        for (const OptionRow* row : matches) {
            names += (names.empty() ? "" : ", ") + longName(*row);
        }
        throw OptionError("option '--" + typed + "' is ambiguous: " + names);
    }
    throw OptionError("unknown option '--" + typed + "'");
}

void addPositional(Options& options, const std::string& argument) {
    // The program's name is already in the list, so a size of 8 means that all seven are there and
    // this one is the eighth.
    if (options.arguments.size() > kPositionalCount) {
        throw OptionError("an eighth argument, '" + argument + "': paldrin-cli takes seven");
    }
    options.arguments.push_back(argument);
}

// `text` broken into lines of at most `width` characters at blanks, every
// line after the first indented by `indent`.
std::string wrapped(std::string_view text, std::size_t width, std::size_t indent) {
    // The indent is not counted in lineLength: width is the room to the right of it, and callers
    // subtract their left column first. A word longer than width is kept whole on a line of its
    // own.
    std::string result;
    std::size_t lineLength = 0;
    while (!text.empty()) {
        const std::size_t end = text.find(' ');
        const std::string_view word = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The 1 is the blank before the word. With a width of 51 and 45 characters on the line, a
        // word of 5 still fits (45 + 1 + 5 = 51), and one of 6 starts a new line.
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            result += "\n" + std::string(indent, ' ');
            lineLength = 0;
        } else if (lineLength > 0) {
            result += ' ';
            ++lineLength;
        }
        result += word;
        lineLength += word.size();
    }
    return result;
}

// Sorts the table's rows into run options and actions first, then fills lines with the bracketed
// options, so that a pair such as [--quiet | --verbose] is never split.
std::string synopsis() {
    constexpr std::size_t kWidth = 79;
    const std::string lead = "usage: paldrin-cli ";
    const std::string indent(lead.size(), ' ');
    // The bracketed options of a run, each kept whole on a line.
    std::vector<std::string> runOptions;
    std::string actions;
    for (const OptionRow& row : kOptions) {
        const std::string shown =
            longName(row) + (row.valueName ? std::string(" ") + row.valueName : "");
        if (row.action) {
            actions += (actions.empty() ? "" : " | ") + shown;
        } else if (row.orPrevious) {
            // Cuts the closing bracket and adds it again after the alternative: [--dry-run]
            // becomes [--dry-run | --verify]. An orPrevious row must therefore come right after
            // its partner in the table, and can never be the first run option.
            runOptions.back().pop_back(); // joins the previous option's brackets
            runOptions.back() += " | " + shown + "]";
        } else {
            runOptions.push_back("[" + shown + "]");
        }
    }
    std::string text = lead;
    std::size_t lineLength = lead.size();
    for (const std::string& option : runOptions) {
        // Here lineLength includes the indent, unlike in wrapped. A length still equal to the
        // lead's means that the line holds no option yet, so the option goes there without a blank
        // or a break.
        if (lineLength > lead.size() && lineLength + 1 + option.size() > kWidth) {
            text += "\n" + indent;
            lineLength = indent.size();
        } else if (lineLength > lead.size()) {
            text += ' ';
            ++lineLength;
        }
        text += option;
        lineLength += option.size();
    }
    // The seven blanks match the width of "usage: ", so the second form's program name stands
    // under the first.
    return text + "\n" + indent + "[--] " + kPositionals + "\n       paldrin-cli " + actions + "\n";
}

std::string optionList() {
    constexpr std::size_t kColumn = 30;
    constexpr std::size_t kWidth = 79;
    std::string list =
        wrapped("Options may stand before, between or after the seven arguments. After '--' "
                "every argument is one of the seven, so an argument that begins with '-' (a "
                "caption, a password) goes after it.",
                kWidth, 0) +
        "\n\n";
    for (const OptionRow& row : kOptions) {
        // Both forms are six characters wide, so the long names line up whether or not an option
        // has a letter.
        std::string left = row.letter ? std::string("  -") + row.letter + ", " : "      ";
        left += longName(row) + (row.valueName ? std::string(" ") + row.valueName : "");
        // Pads the left part to the column where the help begins. It would also cut a longer one:
        // the longest now, --lock-timeout SECONDS, takes 28 of the 30 characters, so a longer name
        // or value name needs a wider kColumn.
        left.resize(kColumn, ' ');
        list += left + wrapped(row.help, kWidth - kColumn, kColumn) + "\n";
    }
    return list;
}

struct StatusRow {
    int status;
    const char* meaning;
};

// The exit statuses as --help tells them; the manual page and the READMEs
// list the same.
constexpr StatusRow kExitStatuses[] = {
    {exit_status::kSuccess,
     "done: every entry published, unchanged or skipped (--verify: every entry the same or "
     "skipped)"},
    {exit_status::kFileFailed,
     "a file failed: refused by the database, rolled back, unreadable or malformed; the "
     "database is no repository; --verify: an entry differs, is missing or is refused; also "
     "when standard output could not be written"},
    {exit_status::kNotStarted,
     "start refused: the launch token, the options, '-' without ISC_PASSWORD, no list file; "
     "or the connection refused for a reason that trying again will not mend (a wrong "
     "password, an unknown user, no such database)"},
    {exit_status::kTryAgainLater,
     "try again later: no server answered, the connection was lost (also before the answer "
     "to a file's commit: that file's outcome is unknown), the server left a request "
     "unanswered past --timeout, or another publisher held the repository past the lock "
     "time-out"},
    {exit_status::kInterrupted, "interrupted by Ctrl-C (SIGINT)"},
    {exit_status::kTerminated, "stopped by SIGTERM"},
};

std::string exitStatusList() {
    constexpr std::size_t kColumn = 7;
    constexpr std::size_t kWidth = 79;
    std::string list = "Exit status, the same for a run, a dry run and --verify:\n";
    for (const StatusRow& row : kExitStatuses) {
        std::string left = "  " + std::to_string(row.status);
        // A three-digit status takes 5 characters with its two leading blanks, which leaves two
        // before the meaning.
        left.resize(kColumn, ' ');
        list += left + wrapped(row.meaning, kWidth - kColumn, kColumn) + "\n";
    }
    return list;
}

// getopt_long's view of the option table.
struct GetoptTable {
    std::vector<option> longOptions;
    std::string letters;
};

// With the present rows the letters come out as "-:C:qvh", where the ':' after C marks a value.
// The names point into the constant option table, so the result may be returned by value.
GetoptTable getoptTable() {
    GetoptTable table;
    // A leading '-' hands over each positional argument in its place, whatever
    // POSIXLY_CORRECT says; ':' tells a missing value from an unknown option.
    table.letters = "-:";
    for (const OptionRow& row : kOptions) {
        // With a null flag pointer, getopt_long returns the row's id instead of storing it
        // somewhere.
        table.longOptions.push_back(
            {row.name, row.valueName ? required_argument : no_argument, nullptr, row.id});
        if (row.letter) {
            table.letters += row.letter;
            table.letters += row.valueName ? ":" : "";
        }
    }
    // getopt_long knows the end of the array by this all-zero entry.
    table.longOptions.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// Records one option other than --help and --version, with its value.
void applyOption(Options& options, const OptionRow& row, const char* value) {
    const int id = row.id;
    if (id == kFormat) {
        options.format = outputFormat(row, value);
    } else if (id == kDryRun || id == kVerify) {
        (id == kDryRun ? options.dryRun : options.verify) = true;
    } else if (id == kQuiet || id == kVerbose) {
        const Options::Verbosity asked =
            id == kQuiet ? Options::Verbosity::Quiet : Options::Verbosity::Verbose;
        // Giving the same one twice passes; only the opposite one is refused, in either order.
        if (options.verbosity != Options::Verbosity::Normal && options.verbosity != asked) {
            throw OptionError("--quiet and --verbose cannot be given together");
        }
        options.verbosity = asked;
    } else if (takesSeconds(row)) {
        (id == kTimeout ? options.timeout : options.lockTimeout) = seconds(row, value);
    } else {
        (id == kFolder ? options.folder : options.listFile) = path(row, value);
    }
}

} // namespace

// The result holds the program's name at index 0 and the positionals after it, in the order given.
// Fewer than seven are not refused here.
Options parseOptions(const std::vector<std::string>& arguments) {
    // getopt_long takes the arguments as writable C strings.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    // The pointers lead into copies, so its strings must stay unchanged while getopt_long runs;
    // optarg points into them too, which is why values are stored as strings or numbers, not as
    // pointers.
    for (std::string& copy : copies) {
        argv.push_back(copy.data());
    }
    argv.push_back(nullptr);
    const GetoptTable table = getoptTable();

    Options options;
    options.arguments.push_back(arguments.empty() ? std::string() : arguments[0]);
    // Leaves out the closing null pointer, as argc does in main.
    const int argc = static_cast<int>(argv.size()) - 1;
    // Keeps getopt_long from printing messages of its own; refusals go out as OptionError.
    opterr = 0;
    optind = 0; // starts getopt_long afresh
    for (;;) {
        // Before the call, optind is the argument that getopt_long reads next.
        const int at = optind > 0 ? optind : 1;
        const int id = getopt_long(argc, argv.data(), table.letters.c_str(),
                                   table.longOptions.data(), nullptr);
        if (id == -1) {
            break;
        }
        const OptionRow* row = optionWithId(id);
        // Must be tested before the missing row, since 1 belongs to no option and a positional
        // would otherwise be refused as an unknown one.
        if (id == 1) {
            addPositional(options, arguments[at]);
        } else if (id == ':') {
            // For a missing value optopt holds the option's id, in the short and the long form
            // alike, so the row is found and the message can say what was wanted: "--folder needs
            // a folder".
            const OptionRow* missing = optionWithId(optopt);
            throw OptionError(longName(*missing) + " needs " + valueWanted(*missing));
        } else if (!row) {
            refuseOption(arguments[at], optopt);
        } else if (id == kHelp || id == kVersion) {
            options.action = id == kHelp ? Options::Action::Help : Options::Action::Version;
            // Ends the parsing at once: nothing after --help or --version is checked, whereas a
            // wrong option before it has already been refused.
            return options;
        } else {
            applyOption(options, *row, optarg);
        }
    }
    // The loop above takes positionals as they come, so what remains here stood after '--' and is
    // taken as it is, even with a leading '-'.
    for (int i = optind; i < argc; ++i) {
        addPositional(options, arguments[i]);
    }
    // Checked once everything is read, because the two may come in either order and applyOption
    // sees one option at a time.
    if (options.dryRun && options.verify) {
        throw OptionError("--dry-run and --verify cannot be given together");
    }
    return options;
}

std::string usageText() {
    return synopsis() + helpHint();
}

std::string helpHint() {
    return "paldrin-cli --help tells the seven arguments and the options\n";
}

// The paragraphs written out here carry their own line breaks, while the synopsis and both lists
// are wrapped from the tables: a new option appears there by itself, but not in these paragraphs.
std::string helpText() {
    return synopsis() +
           "\n"
           "Publishes the files named in ListaArquivos.txt in the program folder (the\n"
           "program's own, or --folder) into the repository tables, one transaction per\n"
           "written file.\n"
           "\n" +
           optionList() +
           "\n"
           "  PASSWORD '-' takes the password from the environment variable ISC_PASSWORD;\n"
           "  the arguments of a process are visible to other users.\n"
           "\n"
           "Standard output: one line 'NAME: OUTCOME' per processed file (or JSON lines).\n"
           "Standard error: a progress bar on a terminal, messages, skipped entries and\n"
           "the summary 'published N, unchanged N, skipped N, failed N',\n"
           "followed by ', unknown N' when the connection was lost before a commit's answer\n"
           "(run again, or --verify, to know whether that file was published).\n"
           "\n" +
           exitStatusList() +
           "\n"
           "Ctrl-C and SIGTERM end a run at once, also while it reads a file, connects or\n"
           "waits for the server: the file under way is rolled back whole, no further file\n"
           "is started, and the status is 130 or 143 also in a dry run and with --verify.\n";
}
