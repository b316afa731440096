#pragma once

#include "text/LineReader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace db {
class CallWatch;
}
namespace platform {
class FileSystem;
}
namespace text {
class ByteSource;
}

// The path of the file that the trimmed list entry `entry` names in
// `programFolder`; nothing when it names none. `skipped` then hears why,
// unless the entry is blank, which names nothing and is not reported.
std::optional<std::string> namedFile(platform::FileSystem& files, const std::string& programFolder,
                                     const std::string& entry,
                                     const std::function<void(const std::string&)>& skipped);

// A published file read front to back as both a run and a verification read
// it: the header line (its name, then its stamp, separated by ';'), the key
// its header row is stored under, then the content lines. The header is the
// file's line 1.
class PublishedFile {
public:
    // Reads the header line; an empty file has an empty one. `line` follows
    // the file's line being read, for the report of a failure: 1 once the
    // file is open, then each content line as it is read.
    PublishedFile(platform::FileSystem& files, const std::string& path,
                  const std::string& repositoryFolder, int& line);
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;
    ~PublishedFile();

    // As the header gives it.
    const std::string& name() const { return name_; }
    // Trimmed.
    const std::string& stamp() const { return stamp_; }
    // The repository folder and the name, in upper case.
    const std::string& key() const { return key_; }
    // Why no header row can be stored under the key; empty when one can.
    std::string whyKeyRefused() const;

    // The content lines one at a time, false after the last, as Repository
    // takes them. A call cancelled, or a stop requested, on `watch` ends the
    // file also while it is read, not only while the server is asked.
    std::function<bool(std::string&)> contentLines(db::CallWatch& watch);
    // The file's last line read: 1 once the header was.
    int lastLine() const { return lastLine_; }

private:
    int& line_;
    std::unique_ptr<text::ByteSource> source_;
    text::LineReader reader_;
    std::string name_;
    std::string stamp_;
    std::string key_;
    int lastLine_ = 1;
};
