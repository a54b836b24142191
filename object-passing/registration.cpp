#include "registration.h"

#include <algorithm>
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

bool WriteAll(HKEY root, const std::vector<RegistryValue>& values) {
    for (const RegistryValue& v : values) {
        HKEY opened = nullptr;
        const std::wstring path = std::wstring(kUserClasses) + L"\\" + v.key;
        if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
            ERROR_SUCCESS)
            return false;
        UniqueKey key(opened);
        const DWORD bytes = static_cast<DWORD>((v.data.size() + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key.get(), v.name.empty() ? nullptr : v.name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(v.data.c_str()), bytes) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

std::wstring ReadDefault(HKEY root, const std::wstring& path) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return {};
    UniqueKey key(opened);
    wchar_t data[MAX_PATH * 2] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return data;
}

std::wstring LocalServerCommand(const ServerIdentity& server) {
    return L"\"" + server.exePath + L"\"";
}

// Whether a partner's request by ProgID now reaches this executable.
bool ResolvesToUs(const ServerIdentity& server) {
    CLSID found{};
    if (FAILED(CLSIDFromProgID(server.progId.c_str(), &found)) || !IsEqualCLSID(found, server.clsid)) return false;
    const std::wstring command =
        ReadDefault(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(server.clsid) + L"\\LocalServer32");
    return _wcsicmp(command.c_str(), LocalServerCommand(server).c_str()) == 0;
}

}  // namespace

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::vector<RegistryValue> ClassRegistration(const ServerIdentity& server) {
    const std::wstring clsid = L"CLSID\\" + GuidText(server.clsid);
    const std::wstring libid = GuidText(server.libid);
    const std::wstring library = L"TypeLib\\" + libid + L"\\" + kLibraryVersion;
    const std::wstring iface = L"Interface\\" + GuidText(server.iid);
    return {
        {server.progId, L"", server.progId},
        {server.progId + L"\\CLSID", L"", GuidText(server.clsid)},
        {clsid, L"", server.progId},
        {clsid + L"\\LocalServer32", L"", LocalServerCommand(server)},
        {clsid + L"\\ProgID", L"", server.progId},
        {clsid + L"\\TypeLib", L"", libid},
        {clsid + L"\\VERSION", L"", kLibraryVersion},
        {library, L"", server.libraryName},
        {library + L"\\0\\win32", L"", server.exePath},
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
    WriteAll(HKEY_CURRENT_USER, values);
    if (ResolvesToUs(server)) return true;
    WriteAll(HKEY_LOCAL_MACHINE, values);
    return ResolvesToUs(server);
}

namespace {

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Deletes a key with everything below it; true when it is gone (or was never there).
bool DeleteTree(HKEY root, const std::wstring& path) {
    if (!KeyExists(root, path)) return true;
    RegDeleteTreeW(root, path.c_str());
    return RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS || !KeyExists(root, path);
}

}  // namespace

bool UnregisterServer(const ServerIdentity& server, const std::wstring& partnerProgId) {
    const std::wstring classes = std::wstring(kUserClasses) + L"\\";
    const std::wstring iface = classes + L"Interface\\" + GuidText(server.iid);
    const std::wstring ownLibrary = GuidText(server.libid);
    bool clean = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        clean = DeleteTree(root, classes + server.progId) && clean;
        clean = DeleteTree(root, classes + L"CLSID\\" + GuidText(server.clsid)) && clean;
        clean = DeleteTree(root, classes + L"TypeLib\\" + ownLibrary) && clean;
        if (_wcsicmp(ReadDefault(root, iface + L"\\TypeLib").c_str(), ownLibrary.c_str()) != 0) continue;
        const std::wstring partnerClass = ReadDefault(root, classes + partnerProgId + L"\\CLSID");
        const std::wstring partnerLibrary = partnerClass.empty()
                                                ? std::wstring()
                                                : ReadDefault(root, classes + L"CLSID\\" + partnerClass + L"\\TypeLib");
        if (partnerLibrary.empty() ||
            !WriteAll(root, {{L"Interface\\" + GuidText(server.iid) + L"\\TypeLib", L"", partnerLibrary}}))
            clean = DeleteTree(root, iface) && clean;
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
