// The program registers its class with the system each time it runs, with the path of
// the running executable, so that a partner's request by ProgID starts this copy.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace object_passing {

// The architecture a copy is built for. A 64-bit system keeps the class and interface
// keys once per architecture (two views of the registry) and the ProgID and type library
// keys once for both; the type library names a file per architecture ("win32", "win64").
enum class Platform { Win32, Win64 };
inline constexpr Platform kOwnPlatform = sizeof(void*) == 8 ? Platform::Win64 : Platform::Win32;
Platform OtherPlatform(Platform platform);
const wchar_t* PlatformKey(Platform platform);  // "win32", "win64"
REGSAM RegistryView(Platform platform);         // KEY_WOW64_32KEY, KEY_WOW64_64KEY

struct ServerIdentity {
    std::wstring libraryName;  // "Korvel_54_A"
    std::wstring progId;       // "Korvel_54_A.cPassing"
    CLSID clsid{};
    GUID libid{};
    IID iid{};  // of _cPassing
    std::wstring exePath;
    Platform platform = kOwnPlatform;
};

// One registry value: a key under a Classes root, a value name ("" for the default
// value) and its text.
struct RegistryValue {
    std::wstring key;
    std::wstring name;
    std::wstring data;
};

// Everything a partner's request needs: the ProgID, the class with its local server,
// the type library (the entry of the server's platform) and the interface (marshalled by
// the type library's description). The class and interface keys go to the server's view.
std::vector<RegistryValue> ClassRegistration(const ServerIdentity& server);

// What the running executable serves, read from its own type library.
std::optional<ServerIdentity> OwnIdentity(const wchar_t* className);

// Writes the registration for the current user; and machine-wide as well where that
// is writable, when the current user's entry alone does not make the ProgID reach us
// (Wine's COM reads only the machine's classes). A copy of the other architecture keeps
// its own entries. Failures leave the program running unregistered: partners then simply
// cannot reach it.
bool RegisterServer(const ServerIdentity& server);  // true when the ProgID now reaches us

// Removes the keys RegisterServer writes, for the current user and machine-wide, as far as
// they are ours alone. While a copy of the other architecture stays registered (its entry
// in the type library key), the ProgID and the type library key stay for it, and so does a
// class or interface key that both architectures see as one (handed to that copy). The
// interface is shared with the partner program too (registered under partnerProgId): where
// its key names our type library it is handed to the partner's, if the partner's library is
// registered for our platform there, and removed otherwise. True when nothing of ours is left.
bool UnregisterServer(const ServerIdentity& server, const std::wstring& partnerProgId);

// What a start asks for: the two switches every automation server takes (with / or -,
// any case) register or unregister and end without a window; anything else runs.
enum class StartMode { Run, RegisterOnly, UnregisterOnly };
StartMode StartModeOf(const wchar_t* commandLine);

std::wstring GuidText(const GUID& guid);

}  // namespace object_passing
