// The ring itself, on any block of memory laid out as layout.h says: the writer's and
// the reader's side, and the records they pass. Plain code, no windows: the programs use
// it on the shared view, the unit tests on a block of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layout.h"

namespace shared_ring {

// Fills in a new ring's header: empty, of kCapacity bytes, with the writer's claim.
void InitializeRing(void* view, std::uint32_t writerProcessId);

// Why a reader will not read a ring at all; empty when its header is ours. The view is
// `viewSize` bytes long, as the system mapped it.
std::wstring CheckHeader(const void* view, std::size_t viewSize);
std::uint32_t ClaimedWriterProcess(const void* view);

enum class WriteResult { kWritten, kFull, kTooLarge, kTailOutsideRing };

// The writer's side. It keeps its own head and writes it after the record's bytes, so
// a reader that sees the new head sees the whole record; it never passes the tail.
class RingWriter {
public:
    RingWriter() = default;
    explicit RingWriter(void* view);
    WriteResult Write(const std::vector<std::uint8_t>& record);
    // Whether a record of that many bytes fits now.
    bool Fits(std::size_t bytes) const;

private:
    std::uint8_t* view_ = nullptr;
    std::uint32_t head_ = 0;
};

enum class ReadResult {
    kEmpty,
    kRecord,
    kTailMoved,        // someone else moved the tail: put back, reading goes on
    kHeadOutsideRing,  // more waiting than the ring holds, or the head went backwards
    kShortRecord,      // the head ends inside a record's length
    kLengthTooLarge,   // longer than any record may be (a "negative" length too)
    kLengthOverruns,   // the record runs past the head
};

// The reader's side. It trusts nothing it reads from the view: its own tail and the
// capacity are kept here, every head and length is checked against them, and a record
// is copied out before anything looks at its content.
class RingReader {
public:
    RingReader() = default;
    // Starts at the tail the view holds (what an earlier reader left), if it is inside
    // the ring; at the head otherwise.
    explicit RingReader(void* view);
    // One step: a record copied into `record`, or why none. After kTailMoved the next
    // call goes on; after any later result of the list a reader should stop.
    ReadResult Read(std::vector<std::uint8_t>& record);
    // What the last result found, for the line on the screen.
    std::wstring Describe(ReadResult result) const;

private:
    std::uint8_t* view_ = nullptr;
    std::uint32_t tail_ = 0;
    std::uint32_t seenHead_ = 0;
    std::uint32_t seenTail_ = 0;
    std::uint32_t seenLength_ = 0;
};

// --- Records -----------------------------------------------------------------------
// Each record begins with its kind (32 bits).
enum class RecordKind : std::uint32_t { kText = 1, kChunk = 2, kChunksDone = 3 };

// A text: UTF-16 code units, no terminator.
std::vector<std::uint8_t> TextRecord(const std::wstring& text);
// A throughput chunk: its offset in the stream (64 bits), then its bytes.
std::vector<std::uint8_t> ChunkRecord(std::uint64_t offset, std::size_t bytes);
// The end of a stream: its total length (64 bits).
std::vector<std::uint8_t> ChunksDoneRecord(std::uint64_t total);

// The longest text one record carries.
constexpr std::size_t kMaxTextLength = (kMaxRecord - 4) / 2;

struct Message {
    RecordKind kind = RecordKind::kText;
    std::wstring text;           // kText
    std::uint64_t offset = 0;    // kChunk: where it belongs; kChunksDone: the total
    std::size_t chunkBytes = 0;  // kChunk
};

// The record's content read, or the reason it is refused in `problem`.
bool ParseRecord(const std::vector<std::uint8_t>& record, Message& message, std::wstring& problem);

}  // namespace shared_ring
