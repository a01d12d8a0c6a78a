// ADDRESS: address lists, folding and the sender of outgoing mail.
#include "outgoing/address.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "wire.h"

namespace {

// Takes address lists apart and builds header fields, on plain strings; the only thing asked of
// the system is this host's name. SplitAddressList cuts a list into entries, which BareAddresses
// reduces to addresses and FoldedAddressField joins again with commas. Both parsers step over
// quotes, comments and angle brackets with SkipDelimited and recognise groups with GroupBounds, so
// they agree on which commas and colons are punctuation. BareAddresses goes back through
// SplitAddressList for a group's members. The one state kept between calls is the host name cached
// in SenderAddress.
constexpr std::size_t kFoldColumns = 78;
constexpr const char* kFoldIndent = "    ";
constexpr const char* kBlanks = " \t\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string_view text) {
    const std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(kBlanks);
    return std::string(text.substr(start, end - start + 1));
}

// A group's name and colon, and where its list ends (the ';'), when the
// entry begins as a group: a colon outside quotes, comments and brackets
// before any '<' or '@'.
bool GroupBounds(std::string_view entry, std::size_t& colon) {
    for (std::size_t i = 0; i < entry.size();) {
        const char c = entry[i];
        if (c == '"' || c == '(') {
            i = mime::DelimitedEnd(entry, i);
        } else if (c == '<' || c == '@') {
            return false;
        } else if (c == ':') {
            colon = i;
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

// A piece that reads like the start of a header field ("Bcc:", "X-y:"): a
// fold never puts one at the start of a line, where a reader that goes by
// lines would take it for a field.
bool LooksLikeFieldName(std::string_view piece) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(piece[i]);
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// Whether the next piece goes on a new line of the field.
bool FoldsBefore(std::size_t column, std::string_view piece) {
    return column + 1 + piece.size() > kFoldColumns && !LooksLikeFieldName(piece);
}

// "KEY piece piece ...", a piece going on a line of its own when the line
// would grow too long; a line never starts with what reads as a field name.
std::string FoldedPieces(const std::string& key, const std::vector<std::string>& pieces) {
    std::string field = key;
    std::size_t column = key.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && FoldsBefore(column, pieces[i])) {
            field += "\n";
            field += kFoldIndent;
            column = std::strlen(kFoldIndent);
        } else {
            field += " ";
            ++column;
        }
        field += pieces[i];
        column += pieces[i].size();
    }
    return field + "\n";
}

std::string HostName() {
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back and stays zero, since gethostname need not terminate a name it had to
    // cut.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string name = host;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
        // The canonical name replaces the plain one only if it has a dot; a resolver that knows
        // just the short name adds nothing.
        if (found != nullptr && found->ai_canonname != nullptr && std::strchr(found->ai_canonname, '.') != nullptr)
            name = found->ai_canonname;
        freeaddrinfo(found);
    }
    return name;
}

}  // namespace

std::vector<std::string> SplitAddressList(std::string_view value) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    bool inGroup = false;
    const auto take = [&](std::size_t end) {
        std::string entry = Unfold(value.substr(start, end - start));
        if (!entry.empty()) entries.push_back(std::move(entry));
        start = end + 1;
    };
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '"' || c == '(' || c == '<') {
            i = mime::DelimitedEnd(value, i);
            continue;
        }
        if (c == ':' && !inGroup) {
            std::size_t colon = 0;
            inGroup = GroupBounds(value.substr(start, i + 1 - start), colon);
        } else if (c == ';' && inGroup) {
            inGroup = false;
        } else if (c == ',' && !inGroup) {
            take(i);
        }
        ++i;
    }
    take(value.size());
    return entries;
}

std::vector<std::string> BareAddresses(std::string_view entry) {
    std::vector<std::string> found;
    std::size_t colon = 0;
    if (GroupBounds(entry, colon)) {
        std::string_view members = entry.substr(colon + 1);
        const std::size_t semicolon = members.rfind(';');
        if (semicolon != std::string_view::npos) members = members.substr(0, semicolon);
        for (const std::string& member : SplitAddressList(members))
            for (std::string& address : BareAddresses(member)) found.push_back(std::move(address));
        return found;
    }
    // The angle address when there is one; else the words with an at sign
    // (comments and quoted names set aside): one in a well-formed entry,
    // several where a comma between addresses was left out.
    std::string word;
    std::vector<std::string> withAt;
    for (std::size_t i = 0; i <= entry.size();) {
        const char c = i < entry.size() ? entry[i] : ' ';
        if (c == '<') {
            const std::size_t end = mime::DelimitedEnd(entry, i);
            std::string inner(entry.substr(i + 1, end - i - 1));
            if (!inner.empty() && inner.back() == '>') inner.pop_back();
            inner = Trim(inner);
            // a source route ("@a,@b:user@x") leads to its last part
            if (!inner.empty() && inner[0] == '@' && inner.find(':') != std::string::npos)
                inner.erase(0, inner.find(':') + 1);
            if (!inner.empty()) found.push_back(inner);
            return found;
        }
        if (c == '"' || c == '(') {
            i = mime::DelimitedEnd(entry, i);
            continue;
        }
        if (IsBlank(c)) {
            if (word.find('@') != std::string::npos) withAt.push_back(word);
            word.clear();
        } else {
            word += c;
        }
        ++i;
    }
    return withAt;
}

std::string FoldedAddressField(const std::string& key, const std::vector<std::string>& entries) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < entries.size(); ++i) pieces.push_back(entries[i] + (i + 1 < entries.size() ? "," : ""));
    return FoldedPieces(key, pieces);
}

std::string Unfold(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The blanks skipped include further line ends, so "\r\n\t" or several empty lines give a
        // single blank. Blanks before the line end are kept.
        if (c == '\r' || c == '\n') {
            while (i + 1 < value.size() && IsBlank(value[i + 1])) ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return Trim(out);
}

std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        // Line ends are dropped, as one inside the name would break the header field in two.
        if (c != '\r' && c != '\n') quoted += c;
    }
    return quoted + "\"";
}

std::string ReadMailName(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return std::string();
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) return std::string();
    std::string name = line;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    // One word of a host name, or nothing.
    if (name.empty() || name.find_first_of(" \t@<>()[],;:\"\\") != std::string::npos) return std::string();
    return name;
}

std::string SenderAddress(const std::string& user, const std::string& machine, const std::string& domain) {
    std::string host;
    if (!machine.empty() && !domain.empty())
        host = machine + "." + domain;
    else if (!machine.empty())
        host = machine;
    else if (!domain.empty())
        host = domain;
    else {
        // The system's mail name first: the name its mail server sends as.
        static const std::string name = [] {
            const std::string mailName = ReadMailName(kMailNameFile);
            return mailName.empty() ? HostName() : mailName;  // asked once: the resolver can be slow
        }();
        host = name;
    }
    return user + "@" + host;
}

std::string FoldedWords(const std::string& key, const std::string& words) {
    std::vector<std::string> list;
    std::size_t pos = words.find_first_not_of(kBlanks);
    while (pos != std::string::npos) {
        std::size_t end = words.find_first_of(kBlanks, pos);
        if (end == std::string::npos) end = words.size();
        list.push_back(words.substr(pos, end - pos));
        pos = words.find_first_not_of(kBlanks, end);
    }
    return FoldedPieces(key, list);
}
