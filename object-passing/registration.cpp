#include "registration.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/handles.h"
#include "dispatch.h"

namespace object_passing {

namespace {

struct RegCloseKeyRelease {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = common::Owner<HKEY, RegCloseKeyRelease>;

constexpr wchar_t kUserClasses[] = L"Software\\Classes";
// The type library marshaler (oleaut32's), for interfaces described by a type library.
constexpr wchar_t kTypeLibraryMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";
constexpr wchar_t kLibraryVersion[] = L"1.0";

std::wstring Directory(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring Classes(const std::wstring& key) {
    return std::wstring(kUserClasses) + L"\\" + key;
}

std::wstring LibraryKey(const std::wstring& libid) {
    return L"TypeLib\\" + libid + L"\\" + kLibraryVersion;
}

// The library's file for one platform (language 0).
std::wstring LibraryEntry(const std::wstring& libid, Platform platform) {
    return LibraryKey(libid) + L"\\0\\" + PlatformKey(platform);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// view: the registry view of a key that 64-bit systems keep once per architecture; it
// makes no difference to the keys they keep once for both.
bool WriteAll(HKEY root, REGSAM view, const std::vector<RegistryValue>& values) {
    for (const RegistryValue& v : values) {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(root, Classes(v.key).c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened,
                            nullptr) != ERROR_SUCCESS)
            return false;
        UniqueKey key(opened);
        const DWORD bytes = static_cast<DWORD>((v.data.size() + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key.get(), v.name.empty() ? nullptr : v.name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(v.data.c_str()), bytes) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

std::wstring ReadDefault(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
    UniqueKey key(opened);
    wchar_t data[MAX_PATH * 2] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return data;
}

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Deletes a key with everything below it; true when it is gone (or was never there).
bool DeleteTree(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view,
                      &opened) != ERROR_SUCCESS)
        return !KeyExists(root, path, view);
    {
        UniqueKey key(opened);
        RegDeleteTreeW(key.get(), nullptr);
    }
    return RegDeleteKeyExW(root, path.c_str(), view, 0) == ERROR_SUCCESS || !KeyExists(root, path, view);
}

// The system's name of an open key ("\REGISTRY\Machine\Software\Classes\Wow6432Node\CLSID").
std::wstring KeyName(HKEY key) {
    using QueryKey = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kKeyNameInformation = 3;
    const auto query = reinterpret_cast<QueryKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    if (!query) return {};
    alignas(ULONG) BYTE buffer[2048] = {};
    ULONG size = 0;
    if (query(key, kKeyNameInformation, buffer, sizeof buffer, &size) != 0) return {};
    ULONG bytes = 0;
    memcpy(&bytes, buffer, sizeof bytes);
    bytes = std::min<ULONG>(bytes, sizeof buffer - sizeof bytes);
    return std::wstring(reinterpret_cast<const wchar_t*>(buffer + sizeof bytes), bytes / sizeof(wchar_t));
}

// Whether both architectures see one key here: everything on a 32-bit system, and the
// current user's classes under Wine; 64-bit Windows and Wine's machine classes keep a class
// and an interface key per architecture. When that cannot be told, one key is assumed,
// which keeps what the other architecture may need.
bool OneKeyForBothViews(HKEY root, const std::wstring& path) {
    std::wstring names[2];
    const REGSAM views[2] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (int i = 0; i < 2; ++i) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | views[i], &opened) != ERROR_SUCCESS) return true;
        UniqueKey key(opened);
        names[i] = KeyName(key.get());
    }
    return names[0].empty() || SameText(names[0], names[1]);
}

std::wstring LocalServerCommand(const std::wstring& exePath) {
    return L"\"" + exePath + L"\"";
}

// Whether a partner's request by ProgID now reaches this executable.
bool ResolvesToUs(const ServerIdentity& server) {
    CLSID found{};
    if (FAILED(CLSIDFromProgID(server.progId.c_str(), &found)) || !IsEqualCLSID(found, server.clsid)) return false;
    const std::wstring command =
        ReadDefault(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(server.clsid) + L"\\LocalServer32");
    return SameText(command, LocalServerCommand(server.exePath));
}

// An earlier build of this copy made its type library for win32 whatever its architecture,
// and registered it so: an entry of the other platform that names this very file is stale.
// Returns the other architecture's copy, if one is registered.
std::wstring OtherArchitecturesCopy(HKEY root, const ServerIdentity& server) {
    const std::wstring entry = Classes(LibraryEntry(GuidText(server.libid), OtherPlatform(server.platform)));
    const std::wstring copy = ReadDefault(root, entry);
    if (copy.empty() || !SameText(copy, server.exePath)) return copy;
    DeleteTree(root, entry);
    return {};
}

}  // namespace

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

Platform OtherPlatform(Platform platform) {
    return platform == Platform::Win64 ? Platform::Win32 : Platform::Win64;
}

const wchar_t* PlatformKey(Platform platform) {
    return platform == Platform::Win64 ? L"win64" : L"win32";
}

REGSAM RegistryView(Platform platform) {
    return platform == Platform::Win64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

std::vector<RegistryValue> ClassRegistration(const ServerIdentity& server) {
    const std::wstring clsid = L"CLSID\\" + GuidText(server.clsid);
    const std::wstring libid = GuidText(server.libid);
    const std::wstring library = LibraryKey(libid);
    const std::wstring iface = L"Interface\\" + GuidText(server.iid);
    return {
        {server.progId, L"", server.progId},
        {server.progId + L"\\CLSID", L"", GuidText(server.clsid)},
        {clsid, L"", server.progId},
        {clsid + L"\\LocalServer32", L"", LocalServerCommand(server.exePath)},
        {clsid + L"\\ProgID", L"", server.progId},
        {clsid + L"\\TypeLib", L"", libid},
        {clsid + L"\\VERSION", L"", kLibraryVersion},
        {library, L"", server.libraryName},
        {LibraryEntry(libid, server.platform), L"", server.exePath},
        {library + L"\\FLAGS", L"", L"0"},
        {library + L"\\HELPDIR", L"", Directory(server.exePath)},
        {iface, L"", L"_cPassing"},
        {iface + L"\\ProxyStubClsid", L"", kTypeLibraryMarshaler},
        {iface + L"\\ProxyStubClsid32", L"", kTypeLibraryMarshaler},
        {iface + L"\\TypeLib", L"", libid},
        {iface + L"\\TypeLib", L"Version", kLibraryVersion},
    };
}

std::optional<ServerIdentity> OwnIdentity(const wchar_t* className) {
    ITypeLib* library = OwnTypeLibrary();
    if (!library) return std::nullopt;
    ServerIdentity server;
    TLIBATTR* libraryAttributes = nullptr;
    if (FAILED(library->GetLibAttr(&libraryAttributes))) return std::nullopt;
    server.libid = libraryAttributes->guid;
    library->ReleaseTLibAttr(libraryAttributes);

    BSTR name = nullptr;
    if (FAILED(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr))) return std::nullopt;
    server.libraryName = FromBstr(name);
    SysFreeString(name);
    server.progId = server.libraryName + L"." + className;

    // The class and its default interface, found by the class's name.
    MEMBERID member = 0;
    USHORT found = 1;
    ITypeInfo* infos[1] = {};
    std::wstring searched = className;
    if (FAILED(library->FindName(searched.data(), 0, infos, &member, &found)) || found == 0) return std::nullopt;
    const ComPtr<ITypeInfo> coclass = Adopt(infos[0]);
    TYPEATTR* classAttributes = nullptr;
    if (FAILED(coclass->GetTypeAttr(&classAttributes))) return std::nullopt;
    server.clsid = classAttributes->guid;
    coclass->ReleaseTypeAttr(classAttributes);
    HREFTYPE reference = 0;
    ComPtr<ITypeInfo> iface;
    TYPEATTR* interfaceAttributes = nullptr;
    if (FAILED(coclass->GetRefTypeOfImplType(0, &reference)) ||
        FAILED(coclass->GetRefTypeInfo(reference, iface.GetAddressOf())) ||
        FAILED(iface->GetTypeAttr(&interfaceAttributes)))
        return std::nullopt;
    server.iid = interfaceAttributes->guid;
    iface->ReleaseTypeAttr(interfaceAttributes);

    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    server.exePath = path;
    return server;
}

bool RegisterServer(const ServerIdentity& server) {
    const auto values = ClassRegistration(server);
    const REGSAM view = RegistryView(server.platform);
    WriteAll(HKEY_CURRENT_USER, view, values);
    OtherArchitecturesCopy(HKEY_CURRENT_USER, server);
    // The machine's keys are written again where they name us already (under Wine, every
    // run after the first), so that they stay whole and current.
    const std::wstring machineServer =
        ReadDefault(HKEY_LOCAL_MACHINE, Classes(L"CLSID\\" + GuidText(server.clsid) + L"\\LocalServer32"), view);
    if (ResolvesToUs(server) && !SameText(machineServer, LocalServerCommand(server.exePath))) return true;
    WriteAll(HKEY_LOCAL_MACHINE, view, values);
    OtherArchitecturesCopy(HKEY_LOCAL_MACHINE, server);
    return ResolvesToUs(server);
}

bool UnregisterServer(const ServerIdentity& server, const std::wstring& partnerProgId) {
    const Platform own = server.platform;
    const REGSAM view = RegistryView(own);
    const std::wstring ownLibrary = GuidText(server.libid);
    const std::wstring classKey = L"CLSID\\" + GuidText(server.clsid);
    const std::wstring iface = Classes(L"Interface\\" + GuidText(server.iid));
    bool clean = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        clean = DeleteTree(root, Classes(LibraryEntry(ownLibrary, own))) && clean;
        const std::wstring otherCopy = OtherArchitecturesCopy(root, server);
        const bool otherStays = !otherCopy.empty();

        // The class key of our view; where it is the other architecture's as well, it
        // starts that copy from now on.
        if (otherStays && OneKeyForBothViews(root, Classes(L"CLSID")))
            clean =
                WriteAll(root, view, {{classKey + L"\\LocalServer32", L"", LocalServerCommand(otherCopy)}}) && clean;
        else
            clean = DeleteTree(root, Classes(classKey), view) && clean;

        // The interface key of our view, where it names our library, goes to a library
        // still registered for an architecture that reads it.
        if (SameText(ReadDefault(root, iface + L"\\TypeLib", view), ownLibrary)) {
            const std::wstring partnerClass = ReadDefault(root, Classes(partnerProgId + L"\\CLSID"));
            const std::wstring partnerLibrary =
                partnerClass.empty() ? std::wstring()
                                     : ReadDefault(root, Classes(L"CLSID\\" + partnerClass + L"\\TypeLib"), view);
            auto registeredFor = [&](const std::wstring& libid, Platform platform) {
                return !libid.empty() && KeyExists(root, Classes(LibraryEntry(libid, platform)));
            };
            const Platform other = OtherPlatform(own);
            std::wstring heir;
            if (registeredFor(partnerLibrary, own)) {
                heir = partnerLibrary;
            } else if (OneKeyForBothViews(root, Classes(L"Interface"))) {
                if (otherStays)
                    heir = ownLibrary;
                else if (registeredFor(partnerLibrary, other))
                    heir = partnerLibrary;
            }
            if (heir.empty() ||
                (heir != ownLibrary &&
                 !WriteAll(root, view, {{L"Interface\\" + GuidText(server.iid) + L"\\TypeLib", L"", heir}})))
                clean = DeleteTree(root, iface, view) && clean;
        }

        // The keys both architectures share go with the last copy.
        if (!otherStays) {
            clean = DeleteTree(root, Classes(server.progId)) && clean;
            clean = DeleteTree(root, Classes(L"TypeLib\\" + ownLibrary)) && clean;
        }
    }
    return clean;
}

StartMode StartModeOf(const wchar_t* commandLine) {
    std::wstring_view rest = commandLine ? commandLine : L"";
    // The program's own path first, quoted or up to the first blank.
    if (!rest.empty() && rest.front() == L'"') {
        const size_t close = rest.find(L'"', 1);
        rest.remove_prefix(close == std::wstring_view::npos ? rest.size() : close + 1);
    } else {
        const size_t blank = rest.find_first_of(L" \t");
        rest.remove_prefix(blank == std::wstring_view::npos ? rest.size() : blank);
    }
    StartMode mode = StartMode::Run;
    while (!rest.empty()) {
        const size_t begin = rest.find_first_not_of(L" \t");
        if (begin == std::wstring_view::npos) break;
        rest.remove_prefix(begin);
        const size_t end = std::min(rest.find_first_of(L" \t"), rest.size());
        std::wstring_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        if (word.size() < 2 || (word.front() != L'/' && word.front() != L'-')) continue;
        word.remove_prefix(1);
        const std::wstring name(word);
        if (_wcsicmp(name.c_str(), L"regserver") == 0) mode = StartMode::RegisterOnly;
        if (_wcsicmp(name.c_str(), L"unregserver") == 0) return StartMode::UnregisterOnly;
    }
    return mode;
}

}  // namespace object_passing
