// Module1: what both chat programs share apart from their window. The shared string,
// the test whether the partner program runs, the error routines and the speaker
// prefix. Nothing here belongs to one role: names and texts come from the caller.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Module1 {

// An error as the routines below raise it. Nothing in the chat programs catches it:
// ReportUncaughtError ends the program with a report of all three values.
struct RuntimeError {
    std::int32_t number;
    std::wstring source;
    std::wstring description;
};

// Error numbers and codes the routines use.
constexpr std::int32_t kErrorNotOpen = 13;            // read or write before the open
constexpr std::uint32_t kErrorEmptyName = 160;        // ERROR_BAD_ARGUMENTS
constexpr std::uint32_t kErrorAlreadyExists = 183;    // ERROR_ALREADY_EXISTS
constexpr std::uint32_t kErrorAreaTooSmall = 122;     // ERROR_INSUFFICIENT_BUFFER
constexpr std::int32_t kLastPlainErrorNumber = 1000;  // above it, numbers get the facility bits
constexpr std::uint32_t kErrorFacilityBits = 0x80040000;

// Set by the start-up routine to the role's prefix, read by the window's handlers.
extern std::wstring SpeakerPrefix;

// Creates or opens the named area and maps all of it; a new area starts empty. An area
// that another program made smaller than the shared string is refused (kErrorAreaTooSmall).
void OpenSharedString(std::wstring_view name);
void WriteSharedString(std::wstring_view text);
std::wstring ReadSharedString();

// True when the image name of some process, lower-cased, begins with the given name
// lower-cased ("Ardan.exe" finds "ARDAN.EXE"). A failed walk finds nothing.
bool IsProcessRunning(std::wstring_view imageName);
bool ImageNameBeginsWith(std::wstring_view processImage, std::wstring_view imageName);

[[noreturn]] void RaiseProgramError(std::int32_t number);
[[noreturn]] void RaiseSystemError(std::uint32_t code);
// The system's text for the code, line break included; empty when it has none.
std::wstring SystemErrorText(std::uint32_t code);
// Shows "BugAssert failed: " + expression and ends the program unless the condition holds.
void BugAssert(bool condition, std::wstring_view expression);

// The running program's file name without folder and extension ("Ardan").
std::wstring ExecutableName();

// The end of a program whose error nothing caught: a message box with the number,
// source and description, then the end of the process.
[[noreturn]] void EndWithErrorReport(const RuntimeError& error);
std::wstring ErrorReportText(const RuntimeError& error);
[[noreturn]] void EndWithUnexpectedError(const std::exception& error);

// The forms layer's exception hook: an error that escapes an event handler (or the
// start-up routine) ends the program with its report.
void ReportUncaughtError();

}  // namespace Module1
