// Text in the charsets of mail made UTF-8, and the RFC 2047 encoded words of
// header texts decoded.  Only the C library's iconv is needed, so the list
// of a mailbox decodes its names and subjects without loading GMime.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mime {

// The bytes read as windows-1252 (the charset that mail labelled Latin-1,
// and unlabelled 8-bit mail, mostly is); its five undefined bytes as U+FFFD.
std::string Windows1252(std::string_view bytes);

// Raw 8-bit text: as it is when valid UTF-8, else read as windows-1252.
std::string RawText(std::string_view bytes);

// Bytes labelled UTF-8: each sequence that is not UTF-8 becomes U+FFFD.
// With `mislabelled`, bytes that hold no UTF-8 sequence at all but for
// ASCII are taken for a single-byte charset under the wrong label, as list
// software writes encoded words, and read as windows-1252.
std::string RepairedUtf8(std::string_view bytes, bool mislabelled = false);

// The bytes in the charset a label names, as UTF-8: each sequence that the
// charset does not define becomes U+FFFD, the rest is kept (`words`: the
// bytes of encoded words, where a UTF-8 label on Latin-1 bytes is read as
// RepairedUtf8 reads mislabelled text).  Labels are read
// as mail readers read them: Shift_JIS as CP932, GB2312 and GBK as GB18030,
// EUC-KR as CP949, ISO-8859-1 and US-ASCII as windows-1252.  Nothing when
// the charset is not known.
std::optional<std::string> CharsetText(std::string_view bytes, std::string_view label, bool words = false);

// The encoded words of a header text decoded and the text unfolded (line
// ends removed, the blanks after them kept).  Adjacent encoded words lose
// the blanks between them, and the bytes of adjacent words of one charset
// are joined before they are converted, so a character split between two
// words comes out whole.  A word that cannot be decoded (bad base64, an
// unknown charset whose bytes are not UTF-8) is kept as it stands; raw
// 8-bit text is read by RawText.  The result is valid UTF-8.
std::string DecodeWords(std::string_view raw);

// Base64 as mail carries it.  A part's content (`strict` false): characters
// outside the alphabet (line ends, blanks) are passed over, the text ends at
// its padding, and a last group without its padding keeps its bytes.  An
// encoded word's text (`strict`): only the alphabet, and padding at its end.
// False when the text cannot be base64.
bool Base64Bytes(std::string_view text, std::string& bytes, bool strict);

// A part's base64 (as Base64Bytes, not strict) read piece by piece, so that
// a large content need not be held encoded and decoded at once.
class Base64Reader {
public:
    // Appends the bytes of the next piece of the text to bytes.
    void Read(std::string_view piece, std::string& bytes);

private:
    unsigned buffer_ = 0;
    int bits_ = 0;
    bool ended_ = false;  // at the padding
};

}  // namespace mime
