#pragma once

#include "PublishingView.h"

#include <string>
#include <string_view>

class TDM;
namespace platform {
class FileSystem;
}
namespace text {
class LineReader;
}

// How a run ended, and what it did with the files it processed.
struct RunResult {
    enum class Outcome {
        Completed,       // the whole list was processed; the window was closed
        NotConnected,    // the database could not be opened
        ListMissing,     // no list file beside the program
        InvalidDatabase, // the header look-up failed; the rest of the list was left
        Cancelled,       // the user confirmed closing between two files
    };
    Outcome outcome = Outcome::Completed;
    int published = 0; // files written and committed
    int unchanged = 0; // files whose stored version was not older
    int failed = 0;    // files refused or rolled back
};

// The server and path joined into the name the connection opens.
std::string buildDatabaseName(std::string_view server, std::string_view databasePath);

// Publishes every file of the list file into the repository tables, one
// transaction per written file. A failure it does not handle itself is
// thrown after the run has cleaned up (no transaction is left open, the
// "Atualizar" button is enabled again and PodeFechar is true).
class PublishingRun {
public:
    PublishingRun(TDM& dm, PublishingView& view, platform::FileSystem& files,
                  std::string executableFolder, std::string pastaDestino);

    RunResult execute();

private:
    enum class FileStep { Next, StopRun };

    bool connect();
    FileStep publishFile(const std::string& path, RunResult& result);
    // Opens cdsDados on the header rows of `key`.
    void lookUpHeader(const std::string& key);
    // Whether the stored version in the current header row is older than the
    // file's time stamp.
    bool storedIsOlder(const std::string& timeStamp);
    void rewriteContent(text::LineReader& reader, int fileId, RunResult& result);
    void rollBackOpenTransaction();

    TDM& dm_;
    PublishingView& view_;
    platform::FileSystem& files_;
    std::string executableFolder_;
    std::string pastaDestino_;
};
