// The shared ring as it lies in the section, and the names of the section and its
// events. Nothing but constants: the programs and any other program that speaks the
// ring (the tests' attacker too) read it the same way.
//
//   offset 0    magic "RNG1", version, capacity, writer's process id (a claim)
//   offset 64   head: bytes ever written, a free-running 32-bit counter (the writer's)
//   offset 128  tail: bytes ever read (the reader's)
//   offset 256  the byte area, `capacity` bytes, a power of two
//
// A record is a 32-bit length, that many bytes, and padding to a multiple of 4; it may
// wrap around the end of the byte area. head - tail is what waits to be read.
#pragma once

#include <cstdint>
#include <string>

namespace shared_ring {

constexpr std::uint32_t kMagic = 0x31474E52;  // "RNG1"
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kCapacity = 1u << 20;  // 1 MB of records per direction

constexpr std::uint32_t kMagicOffset = 0;
constexpr std::uint32_t kVersionOffset = 4;
constexpr std::uint32_t kCapacityOffset = 8;
constexpr std::uint32_t kWriterProcessOffset = 12;
// Head and tail on cache lines of their own: each side writes only its own.
constexpr std::uint32_t kHeadOffset = 64;
constexpr std::uint32_t kTailOffset = 128;
constexpr std::uint32_t kDataOffset = 256;
constexpr std::uint32_t kSectionSize = kDataOffset + kCapacity;

constexpr std::uint32_t kLengthSize = 4;
// The largest record a writer may put: a throughput chunk and its small header.
constexpr std::uint32_t kMaxRecord = 64 * 1024 + 64;

// Names in the session's namespace, after the writer's caption and process id, so that
// a reader opens the ring of exactly the process whose window it found.
inline std::wstring RingObjectName(const std::wstring& writerCaption, unsigned long writerProcessId,
                                   const wchar_t* what) {
    return L"Local\\shared-ring." + writerCaption + L"." + std::to_wstring(writerProcessId) + what;
}
inline std::wstring SectionName(const std::wstring& caption, unsigned long processId) {
    return RingObjectName(caption, processId, L".section");
}
// Set by the writer after each write: there is something to read.
inline std::wstring DataEventName(const std::wstring& caption, unsigned long processId) {
    return RingObjectName(caption, processId, L".data");
}
// Set by the reader after each read: there is room again.
inline std::wstring SpaceEventName(const std::wstring& caption, unsigned long processId) {
    return RingObjectName(caption, processId, L".space");
}

}  // namespace shared_ring
