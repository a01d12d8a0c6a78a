// Header fields as they stand in a message: a field's first line is its
// name, a colon and its value; the lines after it that begin with a blank
// or a tab continue it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailfile {

// A line that continues the field before it.
bool IsContinuationLine(std::string_view line);

// The name of the field that `line` starts: printable characters other
// than the colon, then the colon (blanks and tabs before it are allowed, as
// older mail writes them).  Empty when the line starts no field.
std::string_view FieldName(std::string_view line);

// A field of the MIME labels (MIME-Version, Content-*), named in any case,
// that a reader needs to decode the body.
bool IsMimeField(std::string_view line);

// Adds a header line to `fields`: a continuation line to the last field,
// any other line as a field of its own.
void AddHeaderLine(std::vector<std::string>& fields, std::string_view line);

}  // namespace mailfile
