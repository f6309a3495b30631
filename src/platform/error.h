// The one way a reader or writer says that it failed: an Error naming the file (and
// the line, where one is known) with the whole message for standard error, and an
// Expected<T> that holds either the result or that Error.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvor {

struct Error {
    std::string path;
    int line = 0;         // 0: not known
    std::string message;  // the whole text for standard error, ending in a line end
    int exitStatus = 1;   // what the run ends with when this error ends it
};

// "PATH line N: " — the start of every message about one line of a file.
std::string lineLabel(const std::string& path, int line);

// An Error about line `line` of `path`: the message is lineLabel followed by the text
// `format` gives with the arguments.
Error lineError(const std::string& path, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Texts for the user that do not stop a read, each ending in a line end.
using Warnings = std::vector<std::string>;

// The value of a step that worked, or the Error of one that did not. A small stand-in
// for std::expected, which the standard library used here does not have yet.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }
    Error& error() { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// A step that gives nothing but can fail.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }
    Error& error() { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace kelvor
