#pragma once
// What a headless command printed: its exit status and its standard output and error, caught
// while it ran in this process.

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace pv::test {

struct Captured {
    int status;
    std::string out, err;
};

inline Captured CaptureOutput(const std::function<int()>& command) {
    std::ostringstream out, err;
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    const int status = command();
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return {status, out.str(), err.str()};
}

}  // namespace pv::test
