/*
 * Turns scenario text into a list of commands plus a list of errors. ParseScript reads line by
 * line and has SplitLine cut each into words, which in turn hands quoted words to ReadQuoted for
 * their escapes. A faulty line adds an error tagged with its line number and parsing goes on, so
 * one pass can report several mistakes and callers must look at the errors as well as the
 * commands.
 */
#include "script.h"

#include <sstream>

namespace scenario {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting after its opening quote; `i` ends after the
// closing quote.
bool ReadQuoted(const std::string& line, std::size_t& i, std::string& out, std::string& error) {
    while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash that ends the line leaves the loop and is reported as unterminated text.
        if (i >= line.size()) break;
        const char e = line[i++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // Exactly two digits are taken: \x414 gives 4 * 16 + 1 = 65, the letter A, followed by
            // a plain 4.
            const int hi = i < line.size() ? HexDigit(line[i]) : -1;
            const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hex digits";
                return false;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            error = std::string("unknown escape \\") + e;
            return false;
        }
    }
    error = "unterminated quoted text";
    return false;
}

// Counting '\r' as blank lets files with CRLF line ends parse the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

// Keeps args and quoted the same length, one flag a word. On failure they still hold the words
// before the error.
bool SplitLine(const std::string& line, std::vector<std::string>& args, std::vector<bool>& quoted,
               std::string& error) {
    args.clear();
    quoted.clear();
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        // A # starts a comment only where a word would begin, so a#b stays one word.
        if (i >= line.size() || line[i] == '#') return true;
        std::string word;
        if (line[i] == '"') {
            ++i;
            if (!ReadQuoted(line, i, word, error)) return false;
            if (i < line.size() && !IsBlank(line[i])) {
                error = "text after a closing quote";
                return false;
            }
            args.push_back(word);
            quoted.push_back(true);
            continue;
        }
        while (i < line.size() && !IsBlank(line[i])) word += line[i++];
        args.push_back(word);
        quoted.push_back(false);
    }
}

Script ParseScript(const std::string& text) {
    Script script;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        Command cmd;
        cmd.line = number;
        std::string error;
        if (!SplitLine(line, cmd.args, cmd.quoted, error)) {
            script.errors.push_back(std::to_string(number) + ": " + error);
            continue;
        }
        if (cmd.args.empty()) continue;
        const std::string& last = cmd.args.back();
        if (!cmd.quoted.back() && last.size() > 2 && last.compare(0, 2, "<<") == 0) {
            // Copied before pop_back, which destroys the string that last refers to.
            const std::string marker = last.substr(2);
            cmd.args.pop_back();
            cmd.quoted.pop_back();
            cmd.hasBody = true;
            bool closed = false;
            while (std::getline(in, line)) {
                // Body lines count too, so later commands keep their true line numbers.
                ++number;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line == marker) {
                    closed = true;
                    break;
                }
                cmd.body += line + "\n";
            }
            if (!closed) script.errors.push_back(std::to_string(cmd.line) + ": no closing line \"" + marker + "\"");
        }
        // Checked only after the body is consumed, so its lines are not parsed as commands.
        if (cmd.args.empty()) {
            script.errors.push_back(std::to_string(cmd.line) + ": a body without a command");
            continue;
        }
        script.commands.push_back(std::move(cmd));
    }
    return script;
}

}  // namespace scenario
