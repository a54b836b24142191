#include "module1.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/handles.h"
#include "common/text.h"
#include "shared_area.h"

namespace Module1 {

std::wstring SpeakerPrefix;

namespace {

// The walk reads only the process list; a snapshot of processes alone costs half as
// much to take as one of everything (threads, heaps and modules too), with the same list.
constexpr DWORD kSnapshotFlags = TH32CS_SNAPPROCESS;
constexpr DWORD kFormatFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;  // 0x1200
constexpr DWORD kMessageBufferSize = 256;
constexpr UINT kEndedByError = 1;
constexpr std::int32_t kErrorOutOfMemory = 7;

// The module's own state, as the design has it: the area stays open until the program ends.
common::UniqueHandle MappingHandle;
common::MappedView SharedView;

std::uint8_t* Area() {
    return static_cast<std::uint8_t*>(SharedView.get());
}

// Read and write both check the open state the same way.
void RequireOpen() {
    if (!MappingHandle) RaiseProgramError(kErrorNotOpen);
    BugAssert(SharedView.get() != nullptr, L"");
}

std::wstring Lower(std::wstring_view text) {
    std::wstring lower(text);
    if (!lower.empty()) CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return lower;
}

// The run time's standard texts for the numbers a program error can carry.
std::wstring StandardErrorText(std::int32_t number) {
    if (number == kErrorNotOpen) return L"Type mismatch";
    return L"Application-defined or object-defined error";
}

}  // namespace

void OpenSharedString(std::wstring_view name) {
    if (name.empty()) RaiseSystemError(kErrorEmptyName);

    const std::string ansiName = common::ToAnsi(name);
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(shared_area::kAreaSize), ansiName.c_str());
    const DWORD createError = GetLastError();
    if (!created) RaiseSystemError(createError);

    common::UniqueHandle mapping(created);
    common::MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view) RaiseSystemError(GetLastError());  // the mapping closes on the way out
    // Whoever made the name first chose the size; every read and write below assumes
    // the whole area, so a smaller one is refused before anything touches it.
    if (!shared_area::ViewHoldsArea(view.get())) RaiseSystemError(kErrorAreaTooSmall);

    MappingHandle = std::move(mapping);
    SharedView = std::move(view);
    // An area the partner created keeps its text; a new one starts empty.
    if (createError != kErrorAlreadyExists) shared_area::StoreText(Area(), L"");
}

void WriteSharedString(std::wstring_view text) {
    RequireOpen();
    shared_area::StoreText(Area(), text);
}

std::wstring ReadSharedString() {
    RequireOpen();
    return shared_area::LoadText(Area());
}

bool ImageNameBeginsWith(std::wstring_view processImage, std::wstring_view imageName) {
    const std::wstring image = Lower(processImage);
    const std::wstring wanted = Lower(imageName);
    return image.compare(0, wanted.size(), wanted) == 0;
}

bool IsProcessRunning(std::wstring_view imageName) {
    const common::UniqueSnapshot snapshot(CreateToolhelp32Snapshot(kSnapshotFlags, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        if (ImageNameBeginsWith(entry.szExeFile, imageName)) return true;
    }
    return false;
}

void RaiseProgramError(std::int32_t number) {
    if (number <= kLastPlainErrorNumber) throw RuntimeError{number, ExecutableName() + L".VBError", L""};
    throw RuntimeError{static_cast<std::int32_t>(static_cast<std::uint32_t>(number) | kErrorFacilityBits),
                       ExecutableName() + L".SharedString", L""};
}

void RaiseSystemError(std::uint32_t code) {
    // Unsigned arithmetic wraps as the 32-bit signed number needs.
    const auto number = static_cast<std::int32_t>(code + kErrorFacilityBits);
    throw RuntimeError{number, ExecutableName() + L".Windows", SystemErrorText(code)};
}

std::wstring SystemErrorText(std::uint32_t code) {
    char buffer[kMessageBufferSize] = {};
    const DWORD length = FormatMessageA(kFormatFlags, nullptr, code, 0, buffer, kMessageBufferSize, nullptr);
    if (length == 0) return {};
    return common::FromAnsi(std::string_view(buffer, length));
}

void BugAssert(bool condition, std::wstring_view expression) {
    if (condition) return;
    const std::wstring text = L"BugAssert failed: " + std::wstring(expression);
    MessageBoxW(nullptr, text.c_str(), ExecutableName().c_str(), MB_OK);
    ExitProcess(kEndedByError);
}

std::wstring ExecutableName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name.erase(0, name.find_last_of(L"\\/") + 1);  // npos + 1 is 0: no folder
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}

std::wstring ErrorReportText(const RuntimeError& error) {
    const std::wstring description = error.description.empty() ? StandardErrorText(error.number) : error.description;
    return L"Run-time error " + std::to_wstring(error.number) + L"\r\nSource: " + error.source + L"\r\nDescription: " +
           description;
}

void EndWithErrorReport(const RuntimeError& error) {
    MessageBoxW(nullptr, ErrorReportText(error).c_str(), ExecutableName().c_str(), MB_OK | MB_ICONERROR);
    ExitProcess(kEndedByError);
}

void EndWithUnexpectedError(const std::exception& error) {
    EndWithErrorReport({kErrorOutOfMemory, ExecutableName(), common::FromAnsi(error.what())});
}

void ReportUncaughtError() {
    try {
        throw;
    } catch (const RuntimeError& error) {
        EndWithErrorReport(error);
    } catch (const std::exception& error) {
        EndWithUnexpectedError(error);
    }
}

}  // namespace Module1
