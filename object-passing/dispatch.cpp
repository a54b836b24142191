#include "dispatch.h"

#include <map>

namespace object_passing {

ITypeLib* OwnTypeLibrary() {
    static ITypeLib* library = [] {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        ITypeLib* loaded = nullptr;
        // Kept for the life of the process: every object's IDispatch uses it.
        if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, &loaded))) loaded = nullptr;
        return loaded;
    }();
    return library;
}

ITypeInfo* OwnTypeInfo(REFIID iid) {
    static std::map<GUID, ITypeInfo*, bool (*)(const GUID&, const GUID&)> cache(
        [](const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) < 0; });
    auto found = cache.find(iid);
    if (found != cache.end()) return found->second;
    ITypeInfo* info = nullptr;
    if (!OwnTypeLibrary() || FAILED(OwnTypeLibrary()->GetTypeInfoOfGuid(iid, &info))) info = nullptr;
    // A dual interface is found as its dispatch part; calls go through its function table.
    TYPEATTR* attributes = nullptr;
    if (info && SUCCEEDED(info->GetTypeAttr(&attributes))) {
        const bool dispatchPart = attributes->typekind == TKIND_DISPATCH;
        info->ReleaseTypeAttr(attributes);
        HREFTYPE table = 0;
        ITypeInfo* tableInfo = nullptr;
        if (dispatchPart && SUCCEEDED(info->GetRefTypeOfImplType(-1, &table)) &&
            SUCCEEDED(info->GetRefTypeInfo(table, &tableInfo))) {
            info->Release();
            info = tableInfo;
        }
    }
    cache.emplace(iid, info);
    return info;
}

}  // namespace object_passing
