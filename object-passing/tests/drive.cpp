#include "tests/drive.h"

#include <commctrl.h>

#include "common/handles.h"
#include "frmMain.h"

namespace object_passing::testing {

namespace {

constexpr int kTextChars = 512;


// One block in the list view's process: a structure followed by a text buffer.
class RemoteBlock {
public:
    explicit RemoteBlock(HWND window) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_.reset(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id));
        if (process_)
            block_ = static_cast<BYTE*>(VirtualAllocEx(process_.get(), nullptr, kSize, MEM_COMMIT, PAGE_READWRITE));
    }
    ~RemoteBlock() {
        if (block_) VirtualFreeEx(process_.get(), block_, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    bool ok() const { return block_ != nullptr; }
    BYTE* At(size_t offset) const { return block_ + offset; }
    bool Write(size_t offset, const void* data, size_t size) const {
        return WriteProcessMemory(process_.get(), block_ + offset, data, size, nullptr) != FALSE;
    }
    std::wstring ReadText(size_t offset) const {
        wchar_t text[kTextChars] = {};
        ReadProcessMemory(process_.get(), block_ + offset, text, sizeof text - sizeof(wchar_t), nullptr);
        return text;
    }
    static constexpr size_t kTextOffset = 256;
    static constexpr size_t kSize = kTextOffset + kTextChars * sizeof(wchar_t);

private:
    common::UniqueHandle process_;
    BYTE* block_ = nullptr;
};

}  // namespace

std::vector<std::vector<std::wstring>> ReadListView(HWND list) {
    std::vector<std::vector<std::wstring>> rows;
    RemoteBlock remote(list);
    if (!remote.ok()) return rows;
    auto* text = reinterpret_cast<wchar_t*>(remote.At(RemoteBlock::kTextOffset));

    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    std::vector<std::wstring> names;
    for (int c = 0; c < columns; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = kTextChars;
        remote.Write(0, &column, sizeof column);
        SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(remote.At(0)));
        names.push_back(remote.ReadText(RemoteBlock::kTextOffset));
    }
    rows.push_back(names);

    const int items = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < items; ++i) {
        std::vector<std::wstring> row;
        for (int c = 0; c < columns; ++c) {
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = text;
            item.cchTextMax = kTextChars;
            remote.Write(0, &item, sizeof item);
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(0)));
            row.push_back(remote.ReadText(RemoteBlock::kTextOffset));
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {

HWND FileNameBox(HWND dialog) {
    constexpr int kFileNameCombo = 1148;  // cmb13
    constexpr int kFileNameEdit = 1152;   // edt1
    HWND combo = automation::Control(dialog, kFileNameCombo);
    if (combo && automation::ClassName(combo) == L"ComboBoxEx32")
        return reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
    if (combo) return FindWindowExW(combo, nullptr, L"Edit", nullptr);
    return automation::Control(dialog, kFileNameEdit);
}

}  // namespace

bool ChoosePicture(const automation::Process& program, HWND form, const std::wstring& path) {
    namespace a = automation;
    a::Click(a::Control(form, kCommand1));
    HWND dialog = program.WaitForMessageBox();
    if (!dialog) return false;
    HWND name = path.empty() ? nullptr : FileNameBox(dialog);
    if (name) {
        a::TypeText(name, path);
        a::Click(a::Control(dialog, IDOK));
    } else {
        a::Click(a::Control(dialog, IDCANCEL));
    }
    a::WaitUntil([&] { return !IsWindow(dialog); }, "the open-file dialog to close");
    program.WaitIdle();
    return path.empty() || name;
}

}  // namespace object_passing::testing
