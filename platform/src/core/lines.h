// Compact storage for the lines of a list box.  A mailbox index puts a
// line per message into one list, so a list must hold millions of lines at
// little more than their own bytes: the text lives in large chunks, each
// line is an 8-byte reference, and the selection is one bit a line.  Or the
// program keeps the lines itself (a source): then only their number is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class LineStore {
public:
    using Source = void (*)(int index, std::string& line);

    int Size() const { return source_ != nullptr ? count_ : static_cast<int>(refs_.size()); }
    // The lines come from `source` from now on, none of them yet.
    void SetSource(Source source);
    bool Sourced() const { return source_ != nullptr; }
    Source CurrentSource() const { return source_; }
    // The number of a source's lines.
    void SetCount(int count) { count_ = count; }
    std::string_view Get(int index) const;
    // False when the store is full (4 GB of text).
    bool Append(std::string_view);
    bool Insert(int index, std::string_view);
    // The line at `index` takes the new text; no other line moves.
    bool Replace(int index, std::string_view);
    void Erase(int index);
    void Clear();

private:
    struct Ref {
        std::uint32_t loc;  // chunk number << kOffsetBits | offset in the chunk
        std::uint32_t len;
    };
    static constexpr unsigned kOffsetBits = 20;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kOffsetBits;
    static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kOffsetBits);

    bool Store(std::string_view, Ref*);
    void Compact();

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::size_t> capacity_;  // of each chunk; 0 for a line's own chunk
    std::size_t used_ = 0;     // bytes used in the last chunk
    std::size_t live_ = 0;     // bytes of the lines held
    std::size_t garbage_ = 0;  // bytes of lines deleted or replaced
    std::vector<Ref> refs_;
    Source source_ = nullptr;
    int count_ = 0;
    // A source's lines as last asked for: a few stay valid at once, as a
    // caller comparing two lines needs.
    mutable std::string asked_[4];
    mutable unsigned next_ = 0;
};

class BitVector {
public:
    int Size() const { return size_; }
    int Count() const { return count_; }
    bool Get(int i) const { return (words_[Word(i)] >> Bit(i)) & 1u; }
    void Set(int i, bool on);
    void SetAll(bool on);
    void PushBack(bool on);
    void Resize(int size);  // new bits clear
    void Insert(int i, bool on);
    void Erase(int i);
    void Clear();
    // The next set bit at or after i, or -1.
    int NextSet(int i) const;

private:
    static int Word(int i) { return i >> 6; }
    static int Bit(int i) { return i & 63; }
    std::vector<std::uint64_t> words_;
    int size_ = 0;
    int count_ = 0;
};

}  // namespace core
