#pragma once
// The run-time failure that every routine of the program raises and catches: a number and
// a description, as the error boxes and the event log report them. Engine failures carry the engine's
// result code and message; the program's own failures use its own numbers (200, 300, ...).

#include <stdexcept>
#include <string>

#include "platform/error_numbers.h"

namespace pv {

class Failure : public std::runtime_error {
public:
    Failure(long number, std::string description)
        : std::runtime_error(std::to_string(number) + " " + description),
          number_(number),
          description_(std::move(description)) {}

    long Number() const noexcept { return number_; }
    const std::string& Description() const noexcept { return description_; }

private:
    long number_;
    std::string description_;
};

[[noreturn]] inline void Raise(long number, std::string description) {
    throw Failure(number, std::move(description));
}

// Number and description of any exception caught at a routine's edge: a Failure keeps its
// own; anything else (std::bad_alloc, a library's exception) becomes number 5 ("invalid
// procedure call") with the exception's text, so no failure goes unreported.
struct FailureInfo {
    long number = 0;
    std::string description;
};

inline FailureInfo DescribeFailure(const std::exception& e) {
    if (auto* f = dynamic_cast<const Failure*>(&e)) return {f->Number(), f->Description()};
    return {err::kInvalidProcedureCall, e.what()};
}

}  // namespace pv
