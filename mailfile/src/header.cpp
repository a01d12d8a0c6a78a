#include "mailfile/header.h"

#include <strings.h>

namespace mailfile {

namespace {

bool HasPrefix(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool IsContinuationLine(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

std::string_view FieldName(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
    const std::size_t end = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (end == 0 || i == line.size() || line[i] != ':') return {};
    return line.substr(0, end);
}

bool IsMimeField(std::string_view line) {
    const std::string_view name = FieldName(line);
    if (name.size() == 12 && HasPrefix(name, "MIME-Version")) return true;
    return name.size() > 8 && HasPrefix(name, "Content-");
}

void AddHeaderLine(std::vector<std::string>& fields, std::string_view line) {
    if (IsContinuationLine(line) && !fields.empty())
        fields.back() += line;
    else
        fields.emplace_back(line);
}

}  // namespace mailfile
