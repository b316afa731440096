// The layout table of doc/BUILDING.md (the rows under its "| folder | holds |"
// header; the README points there for the layout) against the source tree:
// every folder, file and unit a row names exists, and every unit of a folder
// is named in its row, so that a unit added, moved or renamed cannot leave
// the table behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = PALDRIN_SOURCE_DIR;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LayoutRow {
    fs::path folder;                // relative to the top of the tree
    std::vector<std::string> names; // the row's spans in backticks
};

std::vector<std::string> backticked(const std::string& text) {
    std::vector<std::string> spans;
    for (std::size_t open = text.find('`'); open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        spans.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return spans;
}

// The rows of the tables whose header is "| folder | holds |".
std::vector<LayoutRow> layoutRows(const fs::path& document) {
    std::vector<LayoutRow> rows;
    std::istringstream lines(fileText(document));
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "| folder | holds |") {
            inTable = true;
        } else if (line.rfind("| `", 0) != 0) {
            inTable = inTable && line.rfind("|---", 0) == 0;
        } else if (inTable) {
            const std::size_t folderEnd = line.find("` |");
            rows.push_back({line.substr(3, folderEnd - 3), backticked(line.substr(folderEnd + 3))});
        }
    }
    return rows;
}

// Settings, options, class members and programs are no files of the tree.
bool namesNoFile(const std::string& name) {
    return name.empty() || name.front() == '-' || name.find_first_of(" :()$=") != std::string::npos;
}

bool isGlob(const std::string& name) {
    return name.find('*') != std::string::npos;
}

bool isPath(const std::string& name) {
    static const std::regex sourceFile(R"(.*\.(h|cpp|in|md|py|sh|json|cmake|sql))");
    return name.find('/') != std::string::npos || std::regex_match(name, sourceFile);
}

bool isUnitName(const std::string& name) {
    static const std::regex unit("[A-Z][A-Za-z0-9]*");
    return std::regex_match(name, unit);
}

std::vector<fs::path> filesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

bool matchesGlob(const std::string& fileName, const std::string& glob) {
    const std::size_t star = glob.find('*');
    const std::string head = glob.substr(0, star);
    const std::string tail = glob.substr(star + 1);
    return fileName.size() >= head.size() + tail.size() && fileName.rfind(head, 0) == 0 &&
           fileName.compare(fileName.size() - tail.size(), tail.size(), tail) == 0;
}

// A path as written from the top, from the row's folder or from a folder
// below it ("fbclient/" in the tests' row is tests/win32/fbclient).
bool pathExists(const fs::path& folder, const std::string& name) {
    if (fs::exists(kRoot / name) || fs::exists(kRoot / folder / name)) {
        return true;
    }
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
        if (entry.is_directory() && fs::exists(entry.path() / name)) {
            return true;
        }
    }
    return false;
}

// A unit is a file's name without its extensions, or a class or structure
// that a header of the folder declares (`TDM` in UDM.h).
bool unitExists(const fs::path& folder, const std::string& name) {
    const std::regex declared("\\b(class|struct) " + name + "\\b");
    for (const fs::path& file : filesUnder(kRoot / folder)) {
        const std::string fileName = file.filename().string();
        if (fileName.substr(0, fileName.find('.')) == name) {
            return true;
        }
        if (file.extension() == ".h" && std::regex_search(fileText(file), declared)) {
            return true;
        }
    }
    return false;
}

bool nameExists(const fs::path& folder, const std::string& name) {
    if (isGlob(name)) {
        const auto files = filesUnder(kRoot / folder);
        return std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
            return matchesGlob(file.filename().string(), name);
        });
    }
    if (isPath(name)) {
        return pathExists(folder, name);
    }
    return !isUnitName(name) || unitExists(folder, name);
}

// Whether the row names a file of its folder: by its name, its name without
// its extensions, or a pattern.
bool rowNames(const LayoutRow& row, const std::string& fileName) {
    const std::string unit = fileName.substr(0, fileName.find('.'));
    return std::any_of(row.names.begin(), row.names.end(), [&](const std::string& name) {
        return name == fileName || name == unit || (isGlob(name) && matchesGlob(fileName, name));
    });
}

bool isUnitFile(const fs::path& file) {
    static const std::set<std::string> extensions{".h", ".cpp", ".in", ".md"};
    return extensions.count(file.extension().string()) > 0;
}

const fs::path kBuildingNotes = kRoot / "doc/BUILDING.md";

TEST(LayoutTable, NamesOnlyWhatExists) {
    for (const LayoutRow& row : layoutRows(kBuildingNotes)) {
        EXPECT_TRUE(fs::is_directory(kRoot / row.folder)) << row.folder;
        if (!fs::is_directory(kRoot / row.folder)) {
            continue;
        }
        for (const std::string& name : row.names) {
            if (!namesNoFile(name)) {
                EXPECT_TRUE(nameExists(row.folder, name)) << row.folder << ": " << name;
            }
        }
    }
}

TEST(LayoutTable, NamesEveryUnitOfItsFolders) {
    for (const LayoutRow& row : layoutRows(kBuildingNotes)) {
        if (!fs::is_directory(kRoot / row.folder)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(kRoot / row.folder)) {
            if (entry.is_regular_file() && isUnitFile(entry.path())) {
                const std::string fileName = entry.path().filename().string();
                EXPECT_TRUE(rowNames(row, fileName)) << row.folder << ": " << fileName;
            }
        }
    }
}

// The table is found at all, with a row for each folder of the publisher.
TEST(LayoutTable, HoldsEveryFolderOfThePublisher) {
    const auto rows = layoutRows(kBuildingNotes);
    std::set<fs::path> folders;
    for (const LayoutRow& row : rows) {
        folders.insert(row.folder.lexically_normal());
    }
    for (const auto& entry : fs::directory_iterator(kRoot / "publisher")) {
        if (entry.is_directory()) {
            const fs::path folder = fs::relative(entry.path(), kRoot) / "";
            EXPECT_EQ(folders.count(folder.lexically_normal()), 1u) << folder;
        }
    }
}

} // namespace
