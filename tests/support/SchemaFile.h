#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The statements of a schema file such as sql/schema.sql, split at each ';',
// with the lines that begin with "--" left out. `dadosType`, when not empty,
// replaces the type of the column DADOS, e.g. "BLOB SUB_TYPE TEXT".
inline std::vector<std::string> schemaStatements(const std::string& path,
                                                 const std::string& dadosType = "") {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    static const std::regex kDadosLine(R"(^(\s*DADOS\s+).*?(,?)\s*$)");
    std::string text;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("--", 0) == 0) {
            continue;
        }
        if (!dadosType.empty()) {
            line = std::regex_replace(line, kDadosLine, "$1" + dadosType + "$2");
        }
        text += line + "\n";
    }
    std::vector<std::string> statements;
    std::stringstream stream(text);
    for (std::string statement; std::getline(stream, statement, ';');) {
        if (statement.find_first_not_of(" \t\r\n") != std::string::npos) {
            statements.push_back(statement);
        }
    }
    return statements;
}
