#pragma once

#include "swapper/FileSystem.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A file system in memory whose files can refuse to be moved or deleted, as
// a file that another process holds does. Paths under "usb/" lie on another
// volume, which a rename cannot reach. Its clock advances only by pauses, so
// nothing ever sleeps.
class FakeFileSystem : public corvell::FileSystem {
public:
    using Path = corvell::PathText;
    using Time = std::chrono::milliseconds;
    static constexpr int kForever = INT_MAX;

    void addFile(const Path& path, const std::string& content);
    void addDirectory(const Path& path);
    // A symbolic link at `path` that leads to `to`, which need not exist.
    void addLink(const Path& path, const Path& to);
    // A named pipe: it moves as a file does, but holds no version of one.
    void addPipe(const Path& path);
    // A second name of the file at `existing`: the same file, not a copy.
    void addHardLink(const Path& path, const Path& existing);

    // The next `count` moves, or deletes, of the file now at `path` fail.
    // The refusals travel with the file when it is moved.
    void refuseMoves(const Path& path, int count);
    void refuseDeletes(const Path& path, int count);

    // Every move, delete and copy of the file fails until the clock reaches `time`.
    void holdUntil(const Path& path, Time time);

    // The file is a copy that another running swap holds: removeAbandoned
    // leaves it. The copies this file system writes are held likewise.
    void holdAsCopy(const Path& path);
    // The swap that held the copy ends (or is killed).
    void releaseCopy(const Path& path);

    // Runs after every pause, with the number of pauses so far: lets a test
    // change the files in the middle of a swap.
    std::function<void(FakeFileSystem&, int pauses)> onPause;

    bool exists(const Path& path) override;
    bool occupied(const Path& path) override;
    bool isFolder(const Path& path) override;
    bool isRegularFile(const Path& path) override;
    std::optional<corvell::FileIdentity> identity(const Path& path) override;
    void move(const Path& from, const Path& to) override;
    void replace(const Path& from, const Path& to) override;
    void remove(const Path& path) override;
    bool renameInstalls(const Path& from, const Path& to) override;
    bool copy(const Path& from, const Path& to) override;
    void removeAbandoned(const Path& path) override;
    void open(const Path& path) override;
    void pause(std::chrono::milliseconds duration) override;

    // The content of every file, by path, "-> to" for a link and "(pipe)"
    // for a named pipe; directories are not listed.
    std::map<Path, std::string> files() const;
    bool isDirectory(const Path& path) const;

    Time now() const { return now_; }
    int pauses() const { return pauses_; }
    int moveAttempts() const { return moveAttempts_; }
    const std::vector<Path>& opened() const { return opened_; }
    // The content of the file each open reached, in order.
    const std::vector<std::string>& openedContents() const { return openedContents_; }

    // The changes that took effect, as "move a b", "replace a b", "copy a b"
    // and "delete a", in order.
    const std::vector<std::string>& changes() const { return changes_; }

    // When the file first arrived at `path` by a move.
    std::optional<Time> arrivedAt(const Path& path) const;

private:
    struct Entry {
        std::string content;
        bool directory = false;
        bool pipe = false;
        std::optional<Path> link;
        std::uint64_t id = 0;
        int moveRefusals = 0;
        int deleteRefusals = 0;
        Time heldUntil{0};
        bool heldAsCopy = false;
    };

    void add(const Path& path, Entry entry);
    // The file or directory the path leads to after following links.
    const Entry* resolve(const Path& path) const;
    bool refuses(Entry& entry, int Entry::*refusals) const;
    void rename(const Path& from, const Path& to, const char* change);

    std::map<Path, Entry> entries_;
    std::uint64_t nextId_ = 1;
    Time now_{0};
    int pauses_ = 0;
    int moveAttempts_ = 0;
    std::vector<Path> opened_;
    std::vector<std::string> openedContents_;
    std::vector<std::string> changes_;
    std::map<Path, Time> arrivals_;
};
