// A scenario script: one command a line, "#" starts a comment, arguments are
// words or "quoted" texts, and a last argument "<<END" takes the following
// lines up to a line "END" as the command's body.
#pragma once

#include <string>
#include <vector>

namespace scenario {

struct Command {
    int line = 0;                   // where the command stands, from 1
    std::vector<std::string> args;  // args[0] is the command's name
    std::vector<bool> quoted;       // whether each argument was quoted
    bool hasBody = false;
    std::string body;               // the body's lines, each ended by "\n"

    const std::string& Name() const { return args[0]; }
    std::string Arg(std::size_t i) const { return i < args.size() ? args[i] : std::string(); }
};

struct Script {
    std::vector<Command> commands;
    std::vector<std::string> errors;  // "LINE: what is wrong"
};

Script ParseScript(const std::string& text);

// Splits one line into arguments; false with `error` set on a bad line.
bool SplitLine(const std::string& line, std::vector<std::string>& args, std::vector<bool>& quoted,
               std::string& error);

}  // namespace scenario
