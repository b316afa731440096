#include "run/PublishedFile.h"

#include "db/CallWatch.h"
#include "platform/FileSystem.h"
#include "run/Repository.h"
#include "text/ByteSource.h"
#include "text/TextRules.h"

std::optional<std::string> namedFile(platform::FileSystem& files, const std::string& programFolder,
                                     const std::string& entry,
                                     const std::function<void(const std::string&)>& skipped) {
    std::string path = programFolder + entry;
    if (files.fileExists(path)) {
        return path;
    }
    if (!entry.empty()) {
        skipped(files.whyNotAFile(path));
    }
    return std::nullopt;
}

PublishedFile::PublishedFile(platform::FileSystem& files, const std::string& path,
                             const std::string& repositoryFolder, int& line)
    : line_(line), source_(files.openForReading(path)), reader_(*source_) {
    line_ = 1;
    const std::string header = reader_.atEnd() ? std::string() : reader_.readLine();
    name_ = text::ExtraiCampo(header, ";", 0);
    stamp_ = text::trim(text::ExtraiCampo(header, ";", 1));
    key_ = text::upperAscii(repositoryFolder + name_);
}

PublishedFile::~PublishedFile() = default;

std::string PublishedFile::whyKeyRefused() const {
    return repository_sql::whyKeyCannotBeLookedUp(key_);
}

std::function<bool(std::string&)> PublishedFile::contentLines(db::CallWatch& watch) {
    return [this, &watch](std::string& next) {
        watch.check();
        if (reader_.atEnd()) {
            return false;
        }
        line_ = ++lastLine_;
        reader_.readLine(next);
        return true;
    };
}
