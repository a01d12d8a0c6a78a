// The bytes of one file as text: shown as UTF-8 when they are valid UTF-8,
// else as Latin-1, and written back in the same encoding and line ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pad {

enum class Encoding { Utf8, Latin1 };
enum class LineEnd { Lf, CrLf };

struct Decoded {
    QString text;  // line ends as "\n"
    Encoding encoding = Encoding::Utf8;
    LineEnd lineEnd = LineEnd::Lf;
};

Decoded Decode(const QByteArray& bytes);

// Nothing when the encoding cannot hold a character of the text.
std::optional<QByteArray> Encode(const QString& text, Encoding, LineEnd);

QString EncodingName(Encoding);

// Where typing is to start in a mail's edit file: the first line after the
// header (its empty line), so that what the user types lands in the body.
// 0 for text that does not open with a header field.
int BodyStart(const QString& text);

}  // namespace pad
