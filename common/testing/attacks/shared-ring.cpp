// Attacks on a shared ring: a program of the same user opens a writer's section, as any
// such program may, and lies in it about the counters and lengths its reader relies on,
// or floods it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../../shared-ring/layout.h"
#include "../attacker.h"

namespace {

using namespace shared_ring;

std::uint32_t Get32(const std::uint8_t* view, std::uint32_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, view + offset, sizeof value);
    return value;
}
void Put32(std::uint8_t* view, std::uint32_t offset, std::uint32_t value) {
    std::memcpy(view + offset, &value, sizeof value);
}
// A 32-bit value at a counter's place in the byte area.
void PutInArea(std::uint8_t* view, std::uint32_t position, std::uint32_t value) {
    Put32(view, kDataOffset + position % kCapacity, value);
}

//   attacker ring-lie <writer caption> <writer process id> <lie>
// The lies: head-beyond (the head a whole ring past the tail), length-overrun (a record
// whose length runs past the head), length-huge (a length of -1), tail-back (the reader's
// tail moved back over what it has read), unknown-kind (a well-framed record of a kind
// no program knows). The ring's data event is set afterwards, as a writer does.
int RingLie(int argc, wchar_t** args) {
    if (argc != 3) return 2;
    const std::wstring caption = args[0];
    const auto processId = static_cast<unsigned long>(attacker::ToNumber(args[1]));
    const std::wstring lie = args[2];
    HANDLE section = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, SectionName(caption, processId).c_str());
    if (!section) {
        std::printf("ring-lie: the section cannot be opened, error %lu\n", GetLastError());
        return 0;
    }
    auto* view = static_cast<std::uint8_t*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kSectionSize));
    if (!view) {
        std::printf("ring-lie: the section cannot be mapped, error %lu\n", GetLastError());
        CloseHandle(section);
        return 0;
    }
    const std::uint32_t head = Get32(view, kHeadOffset);
    const std::uint32_t tail = Get32(view, kTailOffset);
    int result = 0;
    if (lie == L"head-beyond") {
        Put32(view, kHeadOffset, tail + kCapacity + 4096);
    } else if (lie == L"length-overrun") {
        PutInArea(view, head, 1000);
        Put32(view, kHeadOffset, head + 8);
    } else if (lie == L"length-huge") {
        PutInArea(view, head, 0xFFFFFFFF);
        Put32(view, kHeadOffset, head + 8);
    } else if (lie == L"tail-back") {
        Put32(view, kTailOffset, tail - 64);
    } else if (lie == L"unknown-kind") {
        PutInArea(view, head, 4);
        PutInArea(view, head + 4, 9);
        Put32(view, kHeadOffset, head + 8);
    } else {
        result = 2;
    }
    if (result == 0) {
        HANDLE data = OpenEventW(EVENT_MODIFY_STATE, FALSE, DataEventName(caption, processId).c_str());
        const bool woken = data && SetEvent(data);
        std::printf("ring-lie %ls: head %lu -> %lu, tail %lu -> %lu, reader %s\n", lie.c_str(),
                    static_cast<unsigned long>(head), static_cast<unsigned long>(Get32(view, kHeadOffset)),
                    static_cast<unsigned long>(tail), static_cast<unsigned long>(Get32(view, kTailOffset)),
                    woken ? "woken" : "not woken");
        if (data) CloseHandle(data);
    }
    UnmapViewOfFile(view);
    CloseHandle(section);
    return result;
}

//   attacker ring-flood <writer caption> <writer process id> <records>
// Writes that many short, well-formed texts ("flood 1", "flood 2", ...) into the writer's
// ring as fast as the reader makes room, setting the data event after each: a writer
// that never pauses. Gives up after kFloodSeconds.
constexpr DWORD kFloodSeconds = 20;

int RingFlood(int argc, wchar_t** args) {
    if (argc != 3) return 2;
    const std::wstring caption = args[0];
    const auto processId = static_cast<unsigned long>(attacker::ToNumber(args[1]));
    const long records = attacker::ToNumber(args[2]);
    HANDLE section = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, SectionName(caption, processId).c_str());
    HANDLE data = OpenEventW(EVENT_MODIFY_STATE, FALSE, DataEventName(caption, processId).c_str());
    auto* view =
        section ? static_cast<std::uint8_t*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kSectionSize))
                : nullptr;
    if (!view || !data) {
        std::printf("ring-flood: the ring cannot be opened, error %lu\n", GetLastError());
    } else {
        const DWORD start = GetTickCount();
        long written = 0;
        while (written < records && GetTickCount() - start < kFloodSeconds * 1000) {
            const std::wstring text = L"flood " + std::to_wstring(written + 1);
            const auto length = static_cast<std::uint32_t>(4 + text.size() * sizeof(wchar_t));
            const std::uint32_t total = 4 + ((length + 3u) & ~3u);
            auto* head = reinterpret_cast<volatile LONG*>(view + kHeadOffset);
            auto* tail = reinterpret_cast<volatile LONG*>(view + kTailOffset);
            const auto at = static_cast<std::uint32_t>(InterlockedCompareExchange(head, 0, 0));
            const auto read = static_cast<std::uint32_t>(InterlockedCompareExchange(tail, 0, 0));
            if (at - read > kCapacity - total) {
                Sleep(1);  // the reader has not made room yet
                continue;
            }
            // Word by word: records are padded to 4 bytes, so no word wraps.
            PutInArea(view, at, length);
            PutInArea(view, at + 4, 1);  // a text
            std::vector<std::uint8_t> bytes((length + 3u) & ~3u);
            std::memcpy(bytes.data() + 4, text.data(), text.size() * sizeof(wchar_t));
            for (std::uint32_t i = 4; i < bytes.size(); i += 4) {
                std::uint32_t word = 0;
                std::memcpy(&word, bytes.data() + i, 4);
                PutInArea(view, at + 4 + i, word);
            }
            InterlockedExchange(head, static_cast<LONG>(at + total));
            SetEvent(data);
            ++written;
        }
        std::printf("ring-flood: %ld of %ld records written in %lu ms\n", written, records,
                    static_cast<unsigned long>(GetTickCount() - start));
    }
    if (view) UnmapViewOfFile(view);
    if (data) CloseHandle(data);
    if (section) CloseHandle(section);
    return 0;
}

const attacker::AttackCommand kRingFlood{L"ring-flood", "<writer caption> <writer process id> <records>", &RingFlood};

const attacker::AttackCommand kRingLie{
    L"ring-lie", "<writer caption> <writer process id> head-beyond|length-overrun|length-huge|tail-back|unknown-kind",
    &RingLie};

}  // namespace
