#pragma once

// Plumbing over the Firebird client library's own interface, shared by the
// units of this layer and not meant for its users.

#include "db/Error.h"

#include <firebird/Interface.h>

#include <memory>
#include <string>
#include <utility>

namespace db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// The error for a failed call, with the library's text and status codes.
Error toError(const Firebird::IStatus* status);

// A status for calls that throw Firebird::FbException on failure.
class Status {
public:
    Status() : status_(master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }
    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

private:
    Firebird::IStatus* status_;
    Firebird::ThrowStatusWrapper wrapper_;
};

// Runs f, turning the library's exceptions into db::Error.
template <class F> decltype(auto) guarded(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const Firebird::FbException& e) {
        throw toError(e.getStatus());
    }
}

// Owns one reference to a reference-counted interface of the library.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* pointer) : pointer_(pointer) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Gives up ownership, for calls that release the interface themselves
    // when they succeed (commit, rollback, detach, close, free).
    T* release() { return std::exchange(pointer_, nullptr); }
    void reset(T* pointer = nullptr) {
        if (pointer_) {
            pointer_->release();
        }
        pointer_ = pointer;
    }

private:
    T* pointer_ = nullptr;
};

// Owns a parameter-block builder, which the library hands out without a
// reference count: disposed of, never released.
struct XpbDisposer {
    void operator()(Firebird::IXpbBuilder* builder) const { builder->dispose(); }
};
using UniqueXpb = std::unique_ptr<Firebird::IXpbBuilder, XpbDisposer>;

// A new, empty parameter block of `kind` (IXpbBuilder::DPB, ::TPB, ...).
inline UniqueXpb newXpb(Status& status, unsigned kind) {
    return UniqueXpb(util()->getXpbBuilder(&status, kind, nullptr, 0));
}

} // namespace db::fb
