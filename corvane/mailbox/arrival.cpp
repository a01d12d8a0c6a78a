// What arrived at the mailbox's end since it was indexed: how many messages
// begin there, and the sender and subject of the newest, for a notice.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "mailfile/fromline.h"
#include "mailfile/header.h"
#include "mime.h"

namespace {

// Reads forward from a byte offset, joining pieces into whole lines, and asks
// mailfile::StartsMessage of each line whether a message begins there. Each start empties the
// collected header, so at the end only the last message's fields remain. From and Subject are then
// picked out of these and decoded.
constexpr FILEPOS kMostRead = FILEPOS{8} << 20;  // what more arrived is not counted

struct File {
    std::FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};

bool FieldIs(const std::string& field, const char* name) {
    const std::string_view found = mailfile::FieldName(field);
    // The sizes must agree first, or a field name that is only a prefix of the wanted one would
    // match.
    return found.size() == std::strlen(name) && strncasecmp(found.data(), name, found.size()) == 0;
}

std::string FieldValue(const std::string& field) {
    // Without a colon, npos + 1 wraps to 0 and the whole field is the value.
    std::string value = field.substr(field.find(':') + 1);
    for (char& c : value)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const std::size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first);
}

}  // namespace

std::optional<Arrival> NewestArrival(const std::string& mailbox, FILEPOS from) {
    File file{std::fopen(mailbox.c_str(), "rb")};
    if (!file.f || from < 0 || ::fseeko(file.f, from, SEEK_SET) != 0) return std::nullopt;
    Arrival arrival;
    std::vector<std::string> header;
    // No line before the offset is read, so a separator standing right there is treated as
    // following a blank one.
    bool inHeader = false, afterBlank = true;
    FILEPOS read = 0;
    std::string line;
    char piece[4096];
    while (read < kMostRead && std::fgets(piece, sizeof piece, file.f)) {
        line += piece;
        read += static_cast<FILEPOS>(std::char_traits<char>::length(piece));
        // A line of 5000 bytes comes as 4095 and 905; a last line without a newline is taken at
        // end of file.
        if (line.back() != '\n' && !std::feof(file.f)) continue;  // the rest of a long line
        std::string text = line;
        line.clear();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (mailfile::StartsMessage(text, afterBlank)) {
            ++arrival.count;
            header.clear();
            inHeader = true;
        } else if (inHeader) {
            if (text.empty()) inHeader = false;
            else mailfile::AddHeaderLine(header, text);
        }
        afterBlank = mailfile::IsBlankLine(text);
    }
    if (arrival.count == 0) return std::nullopt;
    std::string from_, subject;
    for (const std::string& field : header) {
        // The first field with a non-empty value wins.
        if (from_.empty() && FieldIs(field, "From")) from_ = FieldValue(field);
        else if (subject.empty() && FieldIs(field, "Subject")) subject = FieldValue(field);
    }
    std::string name, address;
    getname(name, from_);
    getaddress(address, from_);
    // Decoded only after the split, so that decoded characters cannot upset the address parsing.
    name = mime::DecodeHeaderText(name);
    arrival.sender = !name.empty() ? name : address;
    arrival.subject = mime::DecodeHeaderText(subject);
    return arrival;
}
