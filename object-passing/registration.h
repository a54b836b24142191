// The program registers its class with the system each time it runs, with the path of
// the running executable, so that a partner's request by ProgID starts this copy.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace object_passing {

struct ServerIdentity {
    std::wstring libraryName;  // "Korvel_54_A"
    std::wstring progId;       // "Korvel_54_A.cPassing"
    CLSID clsid{};
    GUID libid{};
    IID iid{};  // of _cPassing
    std::wstring exePath;
};

// One registry value: a key under a Classes root, a value name ("" for the default
// value) and its text.
struct RegistryValue {
    std::wstring key;
    std::wstring name;
    std::wstring data;
};

// Everything a partner's request needs: the ProgID, the class with its local server,
// the type library and the interface (marshalled by the type library's description).
std::vector<RegistryValue> ClassRegistration(const ServerIdentity& server);

// What the running executable serves, read from its own type library.
std::optional<ServerIdentity> OwnIdentity(const wchar_t* className);

// Writes the registration for the current user; and machine-wide as well where that
// is writable, when the current user's entry alone does not make the ProgID reach us
// (Wine's COM reads only the machine's classes). Failures leave the program running
// unregistered: partners then simply cannot reach it.
bool RegisterServer(const ServerIdentity& server);  // true when the ProgID now reaches us

// Removes every key RegisterServer writes, for the current user and machine-wide. The
// interface is shared with the partner program (registered under partnerProgId): where
// its key names our type library it is handed to the partner's, if the partner is
// registered there, and removed otherwise. True when nothing of ours is left.
bool UnregisterServer(const ServerIdentity& server, const std::wstring& partnerProgId);

// What a start asks for: the two switches every automation server takes (with / or -,
// any case) register or unregister and end without a window; anything else runs.
enum class StartMode { Run, RegisterOnly, UnregisterOnly };
StartMode StartModeOf(const wchar_t* commandLine);

std::wstring GuidText(const GUID& guid);

}  // namespace object_passing
