// Small text routines that need no decoder, shared by the front and the module.
#pragma once

#include <string>
#include <string_view>

namespace mime {

bool IsUtf8(std::string_view bytes);
struct HeaderKind {
    bool message = false;  // a header of fields, one of them From, To, Cc, Date or Subject, or a MIME field
    bool mime = false;     // among them MIME-Version or Content-Type
    // Where a body begins that no empty line parts from the header; npos
    // when the header ends as it should.
    std::size_t unparted = std::string_view::npos;
};
// What the header at the start of the bytes says.  The header must begin
// with a field on the first line; it ends at an empty line, or at a line
// that is neither a field nor a continuation line (a body that lost its
// empty line), or at the end of the bytes.
HeaderKind ReadHeaderKind(std::string_view bytes);
// CR LF and lone CR line ends as "\n".
std::string PlainLineEnds(std::string_view text);

}  // namespace mime
