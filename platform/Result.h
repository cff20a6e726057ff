#pragma once
// Results that carry the reason of a failure: a short text that names the step that failed and
// why ("rename to /opt/t/update.exe: Permission denied"), written for the log.

#include <optional>
#include <utility>

#include "platform/Types.h"

namespace tessarin {

// Success, or a failure with its reason.
class Outcome {
  public:
    // Success.
    Outcome() = default;
    // A failure; an empty reason still counts as one.
    static Outcome Failed(Text reason) {
        Outcome outcome;
        outcome.reason_ = reason.empty() ? Text("failed") : std::move(reason);
        return outcome;
    }

    bool Ok() const { return reason_.empty(); }
    explicit operator bool() const { return Ok(); }
    // Why it failed; empty on success.
    const Text& Reason() const { return reason_; }

  private:
    Text reason_;
};

// A value, or the reason there is none.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    // The failure of a step the value depended on (a success here still counts as a failure:
    // there is no value).
    Result(Outcome failure) : reason_(failure.Ok() ? Text("failed") : failure.Reason()) {}
    static Result Failed(Text reason) { return Result(Outcome::Failed(std::move(reason))); }

    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }
    // Why there is no value; empty when there is one.
    const Text& Reason() const { return reason_; }
    // Success, or the same failure.
    Outcome AsOutcome() const { return Ok() ? Outcome() : Outcome::Failed(reason_); }

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T ValueOr(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    T ValueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

  private:
    std::optional<T> value_;
    Text reason_;
};

}  // namespace tessarin
