// The tool's own printing and the failure rule.
//
// Every line is one write: standard output behaves line-buffered whatever it is connected to, so
// each line has reached its descriptor before the run goes on, and standard error is unbuffered.
// A failing step prints its lines on standard error and ends the run by throwing RunEnd, which
// only main catches: the run's values are released on the way out and the vote key is wiped.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace console {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusError = 2;
inline constexpr int kStatusRefused = 3;
inline constexpr int kStatusInternal = 101;

// Thrown to end the run with a status; caught in main alone.
struct RunEnd {
    int status;
};

// Print one line (a "\n" is added) made of the pieces. A failed write is an internal failure.
void out_line(std::initializer_list<std::string_view> pieces);
void err_line(std::initializer_list<std::string_view> pieces);

// Print each line on standard error, then end the run with `status`.
[[noreturn]] void fail(int status, std::initializer_list<std::string_view> lines);

// Write the diagnostic on standard error as far as it goes, then end the run with status 101.
[[noreturn]] void internal_failure(std::string_view diagnostic);

// End the run with `status` without printing (the parser has printed already).
[[noreturn]] void end_run(int status);

// Runs `draw`, turning a failure of the operating system's random source into an internal failure.
template <class Draw>
auto drawing_randomness(Draw&& draw) -> decltype(draw()) {
    try {
        return draw();
    } catch (const os::RandomSourceError& error) {
        internal_failure(std::string("failed drawing random bytes: ") + error.what());
    }
}

}  // namespace console
