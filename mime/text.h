// Small text routines that need no decoder, shared by the front and the module.
#pragma once

#include <string>
#include <string_view>

namespace mime {

bool IsUtf8(std::string_view bytes);
struct HeaderKind {
    bool message = false;  // a header of fields, one of them From, To, Cc, Date or Subject, or a MIME field
    bool mime = false;     // among them MIME-Version or Content-Type
};
// What the header at the start of the bytes says.  The header must begin on
// the first line and hold only fields and their continuation lines up to
// the empty line that ends it (or the end of the bytes).
HeaderKind ReadHeaderKind(std::string_view bytes);
// CR LF and lone CR line ends as "\n".
std::string PlainLineEnds(std::string_view text);

}  // namespace mime
