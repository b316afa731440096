/*
 * Simulates a file system in memory for tests: a map from path to entry, a clock that pause()
 * moves on, and a log of the changes that succeeded. The add functions set the scene without
 * logging, and the hold and refuse functions make later operations fail. Moves, replacements and
 * deletes fail silently, so a caller learns the outcome by looking at the paths afterwards.
 * Queries such as exists() follow links, while operations that change a path act on the entry
 * itself.
 */
#include "FakeFileSystem.h"

#include <utility>

void FakeFileSystem::add(const Path& path, Entry entry) {
    // A fresh id each time means that adding to a path already in use puts a different file there,
    // as identity() shows.
    entry.id = nextId_++;
    entries_[path] = std::move(entry);
}

void FakeFileSystem::addFile(const Path& path, const std::string& content) {
    Entry file;
    file.content = content;
    add(path, std::move(file));
}

void FakeFileSystem::addDirectory(const Path& path) {
    Entry directory;
    directory.directory = true;
    add(path, std::move(directory));
}

void FakeFileSystem::addLink(const Path& path, const Path& to) {
    Entry link;
    link.link = to;
    add(path, std::move(link));
}

void FakeFileSystem::addPipe(const Path& path) {
    Entry pipe;
    pipe.pipe = true;
    add(path, std::move(pipe));
}

void FakeFileSystem::addHardLink(const Path& path, const Path& existing) {
    // The copied entry keeps its id, so identity() reports both paths as one file. Content, holds
    // and refusals are separate from then on.
    entries_[path] = entries_.at(existing);
}

void FakeFileSystem::refuseMoves(const Path& path, int count) {
    // at() throws for an unknown path, so the entry must be added before refusals or holds are set
    // on it.
    entries_.at(path).moveRefusals = count;
}

void FakeFileSystem::refuseDeletes(const Path& path, int count) {
    entries_.at(path).deleteRefusals = count;
}

void FakeFileSystem::holdUntil(const Path& path, Time time) {
    // Until then moves, deletes and copying from the entry fail. At exactly this time it is free
    // again.
    entries_.at(path).heldUntil = time;
}

void FakeFileSystem::holdAsCopy(const Path& path) {
    // removeAbandoned() heeds this mark; move(), replace() and remove() do not look at it.
    entries_.at(path).heldAsCopy = true;
}

void FakeFileSystem::releaseCopy(const Path& path) {
    entries_.at(path).heldAsCopy = false;
}

namespace {

// Paths under "usb/" form a second volume, so tests can meet renames that fail across volumes.
int volumeOf(const FakeFileSystem::Path& path) {
    return path.starts_with("usb/") ? 1 : 0;
}

} // namespace

const FakeFileSystem::Entry* FakeFileSystem::resolve(const Path& path) const {
    Path at = path;
    // A loop of links leads nowhere, as on a real system.
    for (int hops = 0; hops < 40; ++hops) {
        const auto found = entries_.find(at);
        if (found == entries_.end()) {
            return nullptr;
        }
        if (!found->second.link) {
            return &found->second;
        }
        at = *found->second.link;
    }
    return nullptr;
}

bool FakeFileSystem::exists(const Path& path) {
    const Entry* entry = resolve(path);
    return entry != nullptr && !entry->directory;
}

bool FakeFileSystem::occupied(const Path& path) {
    // Looks at the path itself, so a folder or a link to nothing occupies it, though exists() says
    // false for both.
    return entries_.contains(path);
}

bool FakeFileSystem::isRegularFile(const Path& path) {
    const Entry* entry = resolve(path);
    return entry != nullptr && !entry->directory && !entry->pipe;
}

bool FakeFileSystem::isFolder(const Path& path) {
    const Entry* entry = resolve(path);
    return entry != nullptr && entry->directory;
}

std::optional<corvell::FileIdentity> FakeFileSystem::identity(const Path& path) {
    const Entry* entry = resolve(path);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Ids are unique across both volumes, so the first field can stay 0. A link has the identity
    // of its target.
    return corvell::FileIdentity{0, entry->id};
}

bool FakeFileSystem::renameInstalls(const Path& from, const Path& to) {
    const auto source = entries_.find(from);
    // A link does not qualify, because renaming it would put the link, not the file, at the new
    // path.
    return source != entries_.end() && !source->second.link && volumeOf(from) == volumeOf(to);
}

bool FakeFileSystem::copy(const Path& from, const Path& to) {
    const Entry* source = resolve(from);
    if (source == nullptr || source->directory || source->pipe || now_ < source->heldUntil ||
        entries_.contains(to)) {
        return false;
    }
    Entry copied;
    copied.content = source->content;
    // The copy starts out held, so removeAbandoned() leaves it alone until releaseCopy().
    copied.heldAsCopy = true;
    add(to, std::move(copied));
    changes_.push_back("copy " + from + " " + to);
    return true;
}

void FakeFileSystem::removeAbandoned(const Path& path) {
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->second.directory || found->second.pipe ||
        found->second.link || found->second.heldAsCopy) {
        return;
    }
    // Goes through remove(), so holds and delete refusals still apply.
    remove(path);
}

// The member pointer selects the move or the delete counter. A time hold is tested first and uses
// up no refusal. With a count of 2, two calls are refused and the third passes; kForever is not
// counted down.
bool FakeFileSystem::refuses(Entry& entry, int Entry::*refusals) const {
    if (now_ < entry.heldUntil) {
        return true;
    }
    if (entry.*refusals > 0) {
        if (entry.*refusals != kForever) {
            --(entry.*refusals);
        }
        return true;
    }
    return false;
}

// Callers must rule out equal paths, or the erase would lose the entry. The entry's id and holds
// travel with it, and try_emplace keeps the first arrival time at a path.
void FakeFileSystem::rename(const Path& from, const Path& to, const char* change) {
    entries_[to] = entries_.at(from);
    entries_.erase(from);
    arrivals_.try_emplace(to, now_);
    changes_.push_back(change + (" " + from + " " + to));
}

void FakeFileSystem::move(const Path& from, const Path& to) {
    ++moveAttempts_;
    const auto source = entries_.find(from);
    // refuses() comes last, so a refusal is used up only when nothing else stops the move.
    if (source == entries_.end() || entries_.contains(to) || volumeOf(from) != volumeOf(to) ||
        refuses(source->second, &Entry::moveRefusals)) {
        return;
    }
    rename(from, to, "move");
}

void FakeFileSystem::replace(const Path& from, const Path& to) {
    const auto source = entries_.find(from);
    if (source == entries_.end() || from == to || volumeOf(from) != volumeOf(to)) {
        return;
    }
    // Replacing the destination takes it away, as a delete does.
    if (const auto destination = entries_.find(to); destination != entries_.end()) {
        if (destination->second.directory || refuses(destination->second, &Entry::deleteRefusals)) {
            return;
        }
    }
    // Asked only once the destination has given way. With one refusal on each side, the first call
    // fails on the destination, the second on the source, and the third succeeds.
    if (refuses(source->second, &Entry::moveRefusals)) {
        return;
    }
    rename(from, to, "replace");
}

void FakeFileSystem::remove(const Path& path) {
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->second.directory ||
        refuses(found->second, &Entry::deleteRefusals)) {
        return;
    }
    entries_.erase(found);
    changes_.push_back("delete " + path);
}

void FakeFileSystem::open(const Path& path) {
    opened_.push_back(path);
    const Entry* entry = resolve(path);
    // Pushed even when nothing is there, so both lists keep matching positions.
    openedContents_.push_back(entry != nullptr ? entry->content : std::string{});
}

void FakeFileSystem::pause(std::chrono::milliseconds duration) {
    now_ += duration;
    ++pauses_;
    // The hook runs after the clock has moved and gets the pause's number from 1, so a test can
    // change files in the middle of a wait.
    if (onPause) {
        onPause(*this, pauses_);
    }
}

std::map<FakeFileSystem::Path, std::string> FakeFileSystem::files() const {
    std::map<Path, std::string> result;
    for (const auto& [path, entry] : entries_) {
        if (entry.link) {
            // A link to a.exe shows as "-> a.exe", whether or not the target exists.
            result[path] = "-> " + *entry.link;
        } else if (entry.pipe) {
            result[path] = "(pipe)";
        } else if (!entry.directory) {
            result[path] = entry.content;
        }
    }
    return result;
}

// Unlike isFolder(), does not follow links.
bool FakeFileSystem::isDirectory(const Path& path) const {
    const auto found = entries_.find(path);
    return found != entries_.end() && found->second.directory;
}

std::optional<FakeFileSystem::Time> FakeFileSystem::arrivedAt(const Path& path) const {
    const auto found = arrivals_.find(path);
    if (found == arrivals_.end()) {
        return std::nullopt;
    }
    return found->second;
}
