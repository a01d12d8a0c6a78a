/*
 * Keeps the lines of a list as text packed into chunks with a small reference per line, and keeps
 * a flag per line in a separate bit vector that counts the flags set. Adding a line copies its
 * text behind the last one; erasing or replacing leaves the old bytes as garbage until they
 * outweigh the live text, and then the lines are copied into a fresh store. With a source set no
 * text is held: a count stands for the lines and reading one calls the source.
 */
#include "core/lines.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {
constexpr std::size_t kFirstChunk = 4096;
}

void LineStore::SetSource(Source source) {
    Clear();
    source_ = source;
}

std::string_view LineStore::Get(int index) const {
    if (source_ != nullptr) {
        // The source fills four strings in turn, so a view returned here holds until the fourth
        // sourced Get after it.
        std::string& line = asked_[next_++ % std::size(asked_)];
        line.clear();
        source_(index, line);
        return line;
    }
    const Ref& r = refs_[static_cast<std::size_t>(index)];
    if (r.len == 0) return {};
    const char* base = chunks_[r.loc >> kOffsetBits].get();
    return {base + (r.loc & (kChunkSize - 1)), r.len};
}

bool LineStore::Store(std::string_view text, Ref* ref) {
    ref->len = static_cast<std::uint32_t>(text.size());
    ref->loc = 0;
    if (text.empty()) return true;
    if (text.size() >= 0xFFFFFFFFu) return false;
    // A line longer than a chunk gets a chunk of its own.
    bool own = text.size() > kChunkSize;
    // After a line's own chunk both the capacity and used_ are 0, so there is no room and the next
    // text opens a new chunk.
    std::size_t room = chunks_.empty() || own ? 0 : capacity_.back() - used_;
    if (own || text.size() > room) {
        if (chunks_.size() >= kMaxChunks) return false;
        // Shared chunks double from 4096 bytes up to 1 MiB, so a short list stays small; the
        // unused tail of the chunk before is given up.
        std::size_t size = own ? text.size()
                               : std::min(kChunkSize, std::max({kFirstChunk, text.size(),
                                                                capacity_.empty() ? 0 : capacity_.back() * 2}));
        chunks_.push_back(std::make_unique<char[]>(size));
        capacity_.push_back(own ? 0 : size);  // an own chunk takes nothing more
        used_ = 0;
    }
    std::size_t chunk = chunks_.size() - 1;
    std::memcpy(chunks_[chunk].get() + used_, text.data(), text.size());
    // Chunk 3 at offset 100 gives 3 << 20 | 100 = 3145828. The offset fits its 20 bits because a
    // shared chunk is at most 1 MiB and at least one byte follows the offset.
    ref->loc = static_cast<std::uint32_t>(chunk << kOffsetBits | used_);
    if (!own) used_ += text.size();
    live_ += text.size();
    return true;
}

bool LineStore::Append(std::string_view text) {
    if (source_ != nullptr) {
        ++count_;
        return true;
    }
    Ref r;
    if (!Store(text, &r)) {
        // The store may be full of garbage; compacting frees chunk numbers, and the text is then
        // tried once more.
        Compact();
        if (!Store(text, &r)) return false;
    }
    refs_.push_back(r);
    return true;
}

bool LineStore::Insert(int index, std::string_view text) {
    if (source_ != nullptr) {
        ++count_;
        return true;
    }
    Ref r;
    if (!Store(text, &r)) {
        Compact();
        if (!Store(text, &r)) return false;
    }
    refs_.insert(refs_.begin() + index, r);
    return true;
}

bool LineStore::Replace(int index, std::string_view text) {
    if (source_ != nullptr) return true;
    Ref r;
    if (!Store(text, &r)) {
        Compact();
        if (!Store(text, &r)) return false;
    }
    // Taken only after Store, since Compact swaps the whole table of references. A failed Store
    // leaves the old line in place.
    Ref& old = refs_[static_cast<std::size_t>(index)];
    live_ -= old.len;
    garbage_ += old.len;
    old = r;
    if (garbage_ > live_ && garbage_ > kChunkSize) Compact();
    return true;
}

void LineStore::Erase(int index) {
    if (source_ != nullptr) {
        --count_;
        return;
    }
    std::size_t len = refs_[static_cast<std::size_t>(index)].len;
    refs_.erase(refs_.begin() + index);
    live_ -= len;
    garbage_ += len;
    // Lines replaced one by one (the marks of a mailbox list) leave their old
    // text behind; copy the live lines together once it outweighs them.
    if (garbage_ > live_ && garbage_ > kChunkSize) Compact();
}

void LineStore::Clear() {
    chunks_.clear();
    capacity_.clear();
    refs_.clear();
    used_ = live_ = garbage_ = 0;
    count_ = 0;
}

void LineStore::Compact() {
    LineStore fresh;
    fresh.refs_.reserve(refs_.size());
    // Get reads from the old chunks, which must live until the assignment below; that assignment
    // also sets garbage_ back to 0.
    for (int i = 0; i < Size(); ++i) {
        Ref r;
        fresh.Store(Get(i), &r);
        fresh.refs_.push_back(r);
    }
    *this = std::move(fresh);
}

// ------------------------------------------------------------ bits

void BitVector::Set(int i, bool on) {
    std::uint64_t bit = std::uint64_t{1} << Bit(i);
    std::uint64_t& w = words_[Word(i)];
    // count_ may move only when the bit really changes.
    if (((w & bit) != 0) == on) return;
    if (on) {
        w |= bit;
        ++count_;
    } else {
        w &= ~bit;
        --count_;
    }
}

void BitVector::SetAll(bool on) {
    std::fill(words_.begin(), words_.end(), on ? ~std::uint64_t{0} : 0);
    // Bits past the end must stay clear, as PushBack, Resize and NextSet rely on it: with 70 bits
    // the last word keeps its low 6.
    if (on && Bit(size_) != 0) words_.back() &= (std::uint64_t{1} << Bit(size_)) - 1;
    count_ = on ? size_ : 0;
}

void BitVector::PushBack(bool on) {
    if (Bit(size_) == 0) words_.push_back(0);
    ++size_;
    if (on) Set(size_ - 1, true);
}

void BitVector::Resize(int size) {
    if (size < size_) {
        // Cleared one by one so that count_ follows and no bit stays set past the new end.
        for (int i = size; i < size_ && i < static_cast<int>(words_.size()) * 64; ++i) Set(i, false);
        words_.resize(static_cast<std::size_t>((size + 63) / 64));
    } else {
        words_.resize(static_cast<std::size_t>((size + 63) / 64), 0);
    }
    size_ = size;
}

void BitVector::Insert(int i, bool on) {
    if (i == size_) {
        PushBack(on);
        return;
    }
    if (Bit(size_) == 0) words_.push_back(0);
    ++size_;
    int first = Word(i);
    // From the top down, so each word takes bit 63 of the word below before that one is shifted.
    for (int k = static_cast<int>(words_.size()) - 1; k > first; --k)
        words_[k] = (words_[k] << 1) | (words_[k - 1] >> 63);
    std::uint64_t& w = words_[first];
    std::uint64_t low = w & ((std::uint64_t{1} << Bit(i)) - 1);
    std::uint64_t high = w & ~((std::uint64_t{1} << Bit(i)) - 1);
    // Inserting a clear bit at 1 into 1011: low is 1, high 1010 becomes 10100, and the word ends
    // as 10101.
    w = low | (high << 1) | (static_cast<std::uint64_t>(on) << Bit(i));
    if (on) ++count_;
}

void BitVector::Erase(int i) {
    if (Get(i)) --count_;
    int first = Word(i);
    int last = static_cast<int>(words_.size()) - 1;
    std::uint64_t& w = words_[first];
    std::uint64_t low = w & ((std::uint64_t{1} << Bit(i)) - 1);
    // For bit 63 the shift would be by 64, which is undefined, so nothing is left above it.
    std::uint64_t high = Bit(i) == 63 ? 0 : (w >> (Bit(i) + 1)) << Bit(i);
    w = low | high;
    if (first < last) w |= words_[first + 1] << 63;
    for (int k = first + 1; k <= last; ++k) {
        words_[k] >>= 1;
        if (k < last) words_[k] |= words_[k + 1] << 63;
    }
    --size_;
    if (Bit(size_) == 0) words_.pop_back();
}

void BitVector::Clear() {
    words_.clear();
    size_ = count_ = 0;
}

int BitVector::NextSet(int i) const {
    if (i >= size_) return -1;
    int k = Word(i);
    // Drops the bits below i: for 10010 and i = 2 only 10000 is left, and the answer is 4.
    std::uint64_t w = words_[k] & ~((std::uint64_t{1} << Bit(i)) - 1);
    while (true) {
        if (w != 0) return k * 64 + __builtin_ctzll(w);
        if (++k >= static_cast<int>(words_.size())) return -1;
        w = words_[k];
    }
}

}  // namespace core
