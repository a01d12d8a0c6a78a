// The read state kept in the messages: "Status:" and "X-Status:", as the
// mbox readers of this platform write them, so that what was read here is
// read there too, and the other way round.
#include "status.h"

#include <algorithm>

#include "mailbox/mailbox.h"

std::vector<unsigned char> StatusSeen;

namespace {

constexpr std::string_view kStatus = "Status:";
constexpr std::string_view kXStatus = "X-Status:";

bool IsFieldName(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(line[i]) != lower(name[i])) return false;
    return true;
}

// The value with `flags`' letters put in front of the other letters it holds.
std::string MergedValue(std::string_view value, unsigned flags, bool xStatus) {
    std::string letters;
    if (!xStatus) {
        if (flags & kStatusRead) letters += 'R';
        if (flags & kStatusOld) letters += 'O';
    } else if (flags & kStatusAnswered) {
        letters += 'A';
    }
    for (char c : value)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && letters.find(c) == std::string::npos) letters += c;
    return letters;
}

}  // namespace

unsigned StatusFlags(std::string_view value, bool xStatus) {
    unsigned flags = 0;
    for (char c : value) {
        if (!xStatus && c == 'R') flags |= kStatusRead;
        if (!xStatus && c == 'O') flags |= kStatusOld;
        if (xStatus && c == 'A') flags |= kStatusAnswered;
    }
    return flags;
}

void KeepMessageStatus(std::size_t index, unsigned flags) {
    if (StatusSeen.size() > index) StatusSeen.resize(index);
    StatusSeen.resize(index, 0);
    StatusSeen.push_back(static_cast<unsigned char>(flags & kStatusAll));
}

unsigned SeenStatus(std::size_t index) { return index < StatusSeen.size() ? StatusSeen[index] : 0; }

std::string StampedHeader(std::string_view header, unsigned flags) {
    // Text in front of the first message is no header.
    if (header.substr(0, 5) != "From ") return std::string(header);
    const bool crlf = header.find("\r\n") != std::string_view::npos;
    const std::string_view lineEnd = crlf ? "\r\n" : "\n";
    std::string out;
    out.reserve(header.size() + 24);
    bool status = false;
    bool xStatus = (flags & kStatusAnswered) == 0;  // nothing to say there
    std::size_t at = 0;
    bool first = true;  // the separator line is the mailbox's, not a field
    while (at < header.size()) {
        const std::size_t nl = header.find('\n', at);
        const std::size_t next = nl == std::string_view::npos ? header.size() : nl + 1;
        const std::string_view line = header.substr(at, next - at);
        const bool isStatus = !first && !status && IsFieldName(line, kStatus);
        const bool isXStatus = !first && !xStatus && IsFieldName(line, kXStatus);
        if (isStatus || isXStatus) {
            const std::string_view name = isStatus ? kStatus : kXStatus;
            std::string_view value = line.substr(name.size());
            const std::size_t end = value.find_first_of("\r\n");
            value = value.substr(0, end);
            out.append(line.substr(0, name.size()));
            out += ' ';
            out += MergedValue(value, flags, isXStatus);
            out.append(line.substr(name.size() + (end == std::string_view::npos ? value.size() : end)));
            if (nl == std::string_view::npos) out.append(lineEnd);
            (isStatus ? status : xStatus) = true;
        } else {
            out.append(line);
            if (nl == std::string_view::npos) out.append(lineEnd);
        }
        first = false;
        at = next;
    }
    if (!status && (flags & (kStatusRead | kStatusOld)) != 0) {
        out.append(kStatus);
        out += ' ';
        out += MergedValue("", flags, false);
        out.append(lineEnd);
    }
    if (!xStatus) {
        out.append(kXStatus);
        out += ' ';
        out += MergedValue("", flags, true);
        out.append(lineEnd);
    }
    return out;
}

std::string StampedMessage(std::string_view message, unsigned flags) {
    // Text in front of the first message stays as it is: the message starts
    // at the first line that begins with "From ".
    if (message.substr(0, 5) != "From ") {
        const std::size_t from = message.find("\nFrom ");
        if (from == std::string_view::npos) return std::string(message);
        std::string out(message.substr(0, from + 1));
        out += StampedMessage(message.substr(from + 1), flags);
        return out;
    }
    // The header ends at the first empty line (LF or CR LF).
    std::size_t at = 0;
    std::size_t headerEnd = message.size();
    bool first = true;
    while (at < message.size()) {
        const std::size_t nl = message.find('\n', at);
        const std::size_t next = nl == std::string_view::npos ? message.size() : nl + 1;
        const std::string_view line = message.substr(at, next - at);
        if (!first && (line == "\n" || line == "\r\n")) {
            headerEnd = at;
            break;
        }
        first = false;
        at = next;
    }
    std::string out = StampedHeader(message.substr(0, headerEnd), flags);
    out.append(message.substr(headerEnd));
    return out;
}

void ReadHeader(BlockReader& in, long long end, std::string& header, std::string& blank) {
    header.clear();
    blank.clear();
    std::string piece;
    bool lineStart = true;
    while (in.Tell() < end && in.Read(piece, 254)) {
        if (lineStart && StartsWithLineEnd(piece) && !header.empty()) {
            blank = piece;
            return;
        }
        header += piece;
        lineStart = !piece.empty() && piece.back() == '\n';
    }
}
