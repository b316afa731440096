#include "FakeFileSystem.h"

void FakeFileSystem::addFile(const Path& path, const std::string& content) {
    entries_[path] = Entry{content};
}

void FakeFileSystem::addDirectory(const Path& path) {
    entries_[path] = Entry{{}, true};
}

void FakeFileSystem::refuseMoves(const Path& path, int count) {
    entries_.at(path).moveRefusals = count;
}

void FakeFileSystem::refuseDeletes(const Path& path, int count) {
    entries_.at(path).deleteRefusals = count;
}

void FakeFileSystem::holdUntil(const Path& path, Time time) {
    entries_.at(path).heldUntil = time;
}

bool FakeFileSystem::exists(const Path& path) {
    const auto found = entries_.find(path);
    return found != entries_.end() && !found->second.directory;
}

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

void FakeFileSystem::move(const Path& from, const Path& to) {
    ++moveAttempts_;
    const auto source = entries_.find(from);
    if (source == entries_.end() || entries_.contains(to) ||
        refuses(source->second, &Entry::moveRefusals)) {
        return;
    }
    entries_[to] = source->second;
    entries_.erase(from);
    arrivals_.try_emplace(to, now_);
    changes_.push_back("move " + from + " " + to);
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
}

void FakeFileSystem::pause(std::chrono::milliseconds duration) {
    now_ += duration;
    ++pauses_;
    if (onPause) {
        onPause(*this, pauses_);
    }
}

std::map<FakeFileSystem::Path, std::string> FakeFileSystem::files() const {
    std::map<Path, std::string> result;
    for (const auto& [path, entry] : entries_) {
        if (!entry.directory) {
            result[path] = entry.content;
        }
    }
    return result;
}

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
