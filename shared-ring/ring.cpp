/*
 * Moves length-prefixed records through a shared byte area with one writer object and one reader
 * object, and builds and parses the records themselves. Head and tail are running 32-bit byte
 * counters, reduced modulo kCapacity only when bytes are copied; head minus tail is what waits to
 * be read. RingWriter copies a record in and then advances the head, RingReader copies it out and
 * then advances the tail. Each side keeps its own counter privately as well, because the shared
 * values can be changed by others. InitializeRing must run before a writer is constructed on a new
 * section.
 */
#include "ring.h"

#include <windows.h>

#include <cstring>

namespace shared_ring {

namespace {

// Head and tail are read and written whole, with a full barrier: the record's bytes are
// in place before the head that covers them, and read only after it.
std::uint32_t LoadCounter(const std::uint8_t* view, std::uint32_t offset) {
    // Comparing with 0 and exchanging 0 leaves the value as it is, so this is an atomic read. It
    // still counts as a write access, which is why the view must be mapped writable even for
    // reading.
    auto* counter = reinterpret_cast<volatile LONG*>(const_cast<std::uint8_t*>(view) + offset);
    return static_cast<std::uint32_t>(InterlockedCompareExchange(counter, 0, 0));
}
void StoreCounter(std::uint8_t* view, std::uint32_t offset, std::uint32_t value) {
    InterlockedExchange(reinterpret_cast<volatile LONG*>(view + offset), static_cast<LONG>(value));
}

// Copies the field with memcpy and without a barrier, which suits header fields that are written
// once, in InitializeRing.
std::uint32_t LoadField(const void* view, std::uint32_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(view) + offset, sizeof value);
    return value;
}

// Rounds up to a multiple of 4, so that records keep their length fields aligned: 5 gives 8, 8
// stays 8. Values within 3 of the 32-bit maximum wrap to 0, so callers check against kMaxRecord
// first.
std::uint32_t Padded(std::uint32_t bytes) {
    return (bytes + 3u) & ~3u;
}

// Bytes into and out of the byte area at a counter's position, wrapping at its end.
void CopyIn(std::uint8_t* view, std::uint32_t position, const void* from, std::uint32_t bytes) {
    std::uint8_t* area = view + kDataOffset;
    // Positions stay continuous when the counter wraps past 2^32 only if kCapacity divides 2^32;
    // keep that in mind when changing it.
    const std::uint32_t start = position % kCapacity;
    // Splits the copy at the end of the area: with 4 bytes left and 10 to copy, 4 go to the end
    // and 6 to the start. Without a wrap the second copy has length 0. bytes must not exceed
    // kCapacity.
    const std::uint32_t first = bytes < kCapacity - start ? bytes : kCapacity - start;
    std::memcpy(area + start, from, first);
    std::memcpy(area, static_cast<const std::uint8_t*>(from) + first, bytes - first);
}
void CopyOut(const std::uint8_t* view, std::uint32_t position, void* to, std::uint32_t bytes) {
    const std::uint8_t* area = view + kDataOffset;
    const std::uint32_t start = position % kCapacity;
    const std::uint32_t first = bytes < kCapacity - start ? bytes : kCapacity - start;
    std::memcpy(to, area + start, first);
    std::memcpy(static_cast<std::uint8_t*>(to) + first, area, bytes - first);
}

void AppendBytes(std::vector<std::uint8_t>& record, const void* bytes, std::size_t count) {
    const std::size_t at = record.size();
    record.resize(at + count);
    // Skipped for an empty input, whose pointer may be null.
    if (count) std::memcpy(record.data() + at, bytes, count);
}
void Append32(std::vector<std::uint8_t>& record, std::uint32_t value) {
    AppendBytes(record, &value, sizeof value);
}
void Append64(std::vector<std::uint8_t>& record, std::uint64_t value) {
    AppendBytes(record, &value, sizeof value);
}
std::uint64_t Read64(const std::vector<std::uint8_t>& record, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, record.data() + at, sizeof value);
    return value;
}

}  // namespace

void InitializeRing(void* view, std::uint32_t writerProcessId) {
    auto* bytes = static_cast<std::uint8_t*>(view);
    // Clears the header area before the fields are set; the data area is left alone.
    std::memset(bytes, 0, kDataOffset);
    // The order here must match the field offsets that CheckHeader and ClaimedWriterProcess read
    // from.
    const std::uint32_t fields[] = {kMagic, kVersion, kCapacity, writerProcessId};
    std::memcpy(bytes, fields, sizeof fields);
}

std::wstring CheckHeader(const void* view, std::size_t viewSize) {
    // The size comes first because the checks below read from the view. A larger view is accepted,
    // since a mapped region is rounded up to whole pages.
    if (viewSize < kSectionSize)
        return L"its section has " + std::to_wstring(viewSize) + L" bytes, too few for a ring of " +
               std::to_wstring(kCapacity);
    if (LoadField(view, kMagicOffset) != kMagic) return L"it does not begin as a ring does";
    if (LoadField(view, kVersionOffset) != kVersion)
        return L"it is of version " + std::to_wstring(LoadField(view, kVersionOffset)) + L", not " +
               std::to_wstring(kVersion);
    if (LoadField(view, kCapacityOffset) != kCapacity)
        return L"it claims a capacity of " + std::to_wstring(LoadField(view, kCapacityOffset)) + L" bytes, not " +
               std::to_wstring(kCapacity);
    return {};
}

std::uint32_t ClaimedWriterProcess(const void* view) {
    return LoadField(view, kWriterProcessOffset);
}

// Starts from the head found in the view rather than from 0. The head is loaded through view_, so
// view_ has to be declared before head_.
RingWriter::RingWriter(void* view) : view_(static_cast<std::uint8_t*>(view)), head_(LoadCounter(view_, kHeadOffset)) {}

// Lets the caller find out whether there is room before building a large record. Write measures
// again, so its result still has to be checked.
bool RingWriter::Fits(std::size_t bytes) const {
    const std::uint32_t used = head_ - LoadCounter(view_, kTailOffset);
    return used <= kCapacity && bytes <= kMaxRecord &&
           kLengthSize + Padded(static_cast<std::uint32_t>(bytes)) <= kCapacity - used;
}

WriteResult RingWriter::Write(const std::vector<std::uint8_t>& record) {
    if (record.size() > kMaxRecord) return WriteResult::kTooLarge;
    const std::uint32_t tail = LoadCounter(view_, kTailOffset);
    // Another program of this user may have written records after ours: we go on after
    // them (the reader judges what they hold), so that the ring stays one sequence. A
    // head that is not inside the ring is ours again.
    const std::uint32_t shared = LoadCounter(view_, kHeadOffset);
    if (shared != head_ && shared - tail <= kCapacity) head_ = shared;
    // Unsigned subtraction stays right across the wrap: head 4 and tail 0xFFFFFFFC give 8. A tail
    // 8 bytes ahead of the head gives 0xFFFFFFF8, which the next line catches.
    const std::uint32_t used = head_ - tail;
    if (used > kCapacity) return WriteResult::kTailOutsideRing;
    const auto length = static_cast<std::uint32_t>(record.size());
    // A record of 14 bytes takes kLengthSize + 16. The stored length stays 14, and the 2 padding
    // bytes are not written.
    const std::uint32_t total = kLengthSize + Padded(length);
    // used is at most kCapacity here, so the subtraction cannot wrap.
    if (total > kCapacity - used) return WriteResult::kFull;
    CopyIn(view_, head_, &length, kLengthSize);
    CopyIn(view_, head_ + kLengthSize, record.data(), length);
    head_ += total;
    // This store makes the record visible to the reader, so it comes after both copies. The
    // returns above leave the view untouched, and the caller can retry the same record.
    StoreCounter(view_, kHeadOffset, head_);
    return WriteResult::kWritten;
}

RingReader::RingReader(void* view) : view_(static_cast<std::uint8_t*>(view)) {
    const std::uint32_t head = LoadCounter(view_, kHeadOffset);
    const std::uint32_t tail = LoadCounter(view_, kTailOffset);
    // Resumes at the stored tail, so records written before the reader came are still read. If the
    // two counters do not fit together, it starts at the head and skips what was there.
    tail_ = head - tail <= kCapacity ? tail : head;
    StoreCounter(view_, kTailOffset, tail_);
}

ReadResult RingReader::Read(std::vector<std::uint8_t>& record) {
    // The tail is ours: a tail that someone else moved would make us read records
    // twice or skip them.
    seenTail_ = LoadCounter(view_, kTailOffset);
    if (seenTail_ != tail_) {
        // tail_ has not moved, so the next call goes on with the same record.
        StoreCounter(view_, kTailOffset, tail_);
        return ReadResult::kTailMoved;
    }
    seenHead_ = LoadCounter(view_, kHeadOffset);
    // Taken from one reading of the head, so the checks below all judge the same value even if the
    // head moves on meanwhile.
    const std::uint32_t waiting = seenHead_ - tail_;
    if (waiting == 0) return ReadResult::kEmpty;
    if (waiting > kCapacity) return ReadResult::kHeadOutsideRing;
    if (waiting < kLengthSize) return ReadResult::kShortRecord;
    CopyOut(view_, tail_, &seenLength_, kLengthSize);
    // Must precede the padding: a length of 0xFFFFFFFF would pad to 0 and pass the overrun check
    // below.
    if (seenLength_ > kMaxRecord) return ReadResult::kLengthTooLarge;
    const std::uint32_t total = kLengthSize + Padded(seenLength_);
    if (total > waiting) return ReadResult::kLengthOverruns;
    // Copied out first: the writer (or anyone else) may change the view meanwhile, and
    // what is checked and shown is the copy.
    record.resize(seenLength_);
    CopyOut(view_, tail_ + kLengthSize, record.data(), seenLength_);
    tail_ += total;
    // Hands the space back to the writer, so it follows the copy; earlier, the writer could
    // overwrite bytes still being read. The error returns above do not advance the tail.
    StoreCounter(view_, kTailOffset, tail_);
    return ReadResult::kRecord;
}

// Uses the values seen by the last Read, so call it before reading again.
std::wstring RingReader::Describe(ReadResult result) const {
    using std::to_wstring;
    switch (result) {
        case ReadResult::kEmpty:
            return L"nothing to read";
        case ReadResult::kRecord:
            return L"a record of " + to_wstring(seenLength_) + L" bytes";
        case ReadResult::kTailMoved:
            return L"another program moved the tail from " + to_wstring(tail_) + L" to " + to_wstring(seenTail_) +
                   L"; it was put back";
        case ReadResult::kHeadOutsideRing:
            return L"the head " + to_wstring(seenHead_) + L" is " + to_wstring(seenHead_ - tail_) +
                   L" bytes past the tail " + to_wstring(tail_) + L", more than the ring's " + to_wstring(kCapacity);
        case ReadResult::kShortRecord:
            return L"the head " + to_wstring(seenHead_) + L" ends inside a record's length";
        case ReadResult::kLengthTooLarge:
            return L"a record claims " + to_wstring(seenLength_) + L" bytes, more than the " + to_wstring(kMaxRecord) +
                   L" a record may have";
        case ReadResult::kLengthOverruns:
            return L"a record of " + to_wstring(seenLength_) + L" bytes runs past the head (" +
                   to_wstring(seenHead_ - tail_) + L" bytes written)";
    }
    return L"an unknown result";
}

std::vector<std::uint8_t> TextRecord(const std::wstring& text) {
    std::vector<std::uint8_t> record;
    Append32(record, static_cast<std::uint32_t>(RecordKind::kText));
    // The text goes in without a terminator; its length follows from the record's. "Hi" makes 4 +
    // 4 = 8 bytes. The caller limits the length.
    AppendBytes(record, text.data(), text.size() * sizeof(wchar_t));
    return record;
}

std::vector<std::uint8_t> ChunkRecord(std::uint64_t offset, std::size_t bytes) {
    std::vector<std::uint8_t> record;
    record.reserve(12 + bytes);
    Append32(record, static_cast<std::uint32_t>(RecordKind::kChunk));
    Append64(record, offset);
    record.resize(12 + bytes);
    // Each byte is the low 8 bits of its position in the stream: at offset 300 the first byte is
    // 44.
    for (std::size_t i = 0; i < bytes; ++i) record[12 + i] = static_cast<std::uint8_t>(offset + i);
    return record;
}

std::vector<std::uint8_t> ChunksDoneRecord(std::uint64_t total) {
    std::vector<std::uint8_t> record;
    Append32(record, static_cast<std::uint32_t>(RecordKind::kChunksDone));
    Append64(record, total);
    return record;
}

// Turns a copied-out record into a Message. On false, problem says why and message is unchanged.
// On true, only the fields belonging to that kind are set, so look at kind first.
bool ParseRecord(const std::vector<std::uint8_t>& record, Message& message, std::wstring& problem) {
    if (record.size() < 4) {
        problem = L"a record of " + std::to_wstring(record.size()) + L" bytes has no kind";
        return false;
    }
    std::uint32_t kind = 0;
    std::memcpy(&kind, record.data(), sizeof kind);
    const std::size_t rest = record.size() - 4;
    switch (static_cast<RecordKind>(kind)) {
        case RecordKind::kText:
            // wchar_t has 2 bytes on Windows, so 7 bytes of text are refused. No bytes at all is a
            // valid, empty text.
            if (rest % sizeof(wchar_t) != 0) {
                problem = L"a text of an odd number of bytes (" + std::to_wstring(rest) + L")";
                return false;
            }
            message.kind = RecordKind::kText;
            message.text.resize(rest / sizeof(wchar_t));
            if (rest) std::memcpy(&message.text[0], record.data() + 4, rest);
            return true;
        case RecordKind::kChunk:
            if (rest < 8) {
                problem = L"a chunk without its offset";
                return false;
            }
            message.kind = RecordKind::kChunk;
            message.offset = Read64(record, 4);
            // Only the count of payload bytes is kept; their values are not compared with the
            // pattern ChunkRecord writes.
            message.chunkBytes = rest - 8;
            return true;
        case RecordKind::kChunksDone:
            if (rest != 8) {
                problem = L"an end of stream of " + std::to_wstring(record.size()) + L" bytes, not 12";
                return false;
            }
            message.kind = RecordKind::kChunksDone;
            // For this kind, offset carries the stream's total length, which the receiver compares
            // with what it has counted.
            message.offset = Read64(record, 4);
            return true;
    }
    problem = L"a record of unknown kind " + std::to_wstring(kind);
    return false;
}

}  // namespace shared_ring
