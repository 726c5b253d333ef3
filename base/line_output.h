// Where a command's lines go: one writer for results and progress, one for
// failures. Each receives a line without its line end.
#pragma once

#include <functional>
#include <string>

namespace kelvrane {

using LineWriter = std::function<void(const std::string& line)>;

struct LineOutput {
    LineWriter out;  // results and progress
    LineWriter err;  // failures and usage after bad arguments
};

}  // namespace kelvrane
