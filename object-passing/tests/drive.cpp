#include "tests/drive.h"

#include <commctrl.h>

#include <optional>
#include <utility>

#include "common/handles.h"
#include "common/testing/remote_records.h"
#include "frmMain.h"

namespace object_passing::testing {

namespace {

constexpr int kTextChars = 512;

// One block in the list view's process: a structure followed by a text buffer. The
// structure is laid out as the list view's process has it, which may be of the other
// bitness than ours.
class RemoteBlock {
public:
    explicit RemoteBlock(HWND window) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_.reset(OpenProcess(
            PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        if (process_) {
            bits_ = automation::ProcessBits(process_.get());
            block_ = static_cast<BYTE*>(VirtualAllocEx(process_.get(), nullptr, kSize, MEM_COMMIT, PAGE_READWRITE));
        }
    }
    ~RemoteBlock() {
        if (block_) VirtualFreeEx(process_.get(), block_, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    bool ok() const { return block_ != nullptr; }
    int Bits() const { return bits_; }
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
    int bits_ = 0;
    BYTE* block_ = nullptr;
};

// Sends a list view message whose structure (copied into the block) points at the
// block's text buffer, and reads back the text; nothing when the list did not answer.
std::optional<std::wstring> AskText(const RemoteBlock& remote, HWND list, UINT message, int index,
                                    const automation::remote::Bytes& info) {
    remote.Write(0, info.data(), info.size());
    if (!automation::SendTimeout(list, message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote.At(0))))
        return std::nullopt;
    return remote.ReadText(RemoteBlock::kTextOffset);
}

// Row -1 is the header.
std::optional<std::wstring> CellText(const RemoteBlock& remote, HWND list, int row, int col) {
    namespace records = automation::remote;
    const auto text = reinterpret_cast<ULONG_PTR>(remote.At(RemoteBlock::kTextOffset));
    if (row < 0)
        return AskText(remote, list, LVM_GETCOLUMNW, col, records::ListColumnText(remote.Bits(), text, kTextChars));
    return AskText(remote, list, LVM_GETITEMTEXTW, row, records::ListItemText(remote.Bits(), col, text, kTextChars));
}

HWND Header(HWND list) {
    DWORD_PTR header = 0;
    automation::SendTimeout(list, LVM_GETHEADER, 0, 0, &header);
    return reinterpret_cast<HWND>(header);
}

// A count the window answers; 0 when it does not.
int Count(HWND window, UINT message) {
    DWORD_PTR count = 0;
    automation::SendTimeout(window, message, 0, 0, &count);
    return static_cast<int>(count);
}

}  // namespace

std::vector<std::vector<std::wstring>> ReadListView(HWND list) {
    std::vector<std::vector<std::wstring>> rows;
    RemoteBlock remote(list);
    if (!remote.ok()) return rows;
    const int columns = Count(Header(list), HDM_GETITEMCOUNT);
    const int items = Count(list, LVM_GETITEMCOUNT);
    // A list that stops answering (its program stuck in a call) ends the reading: what was
    // read so far is what the caller sees.
    for (int row = -1; row < items; ++row) {  // -1: the header
        std::vector<std::wstring> texts;
        for (int c = 0; c < columns; ++c) {
            auto text = CellText(remote, list, row, c);
            if (!text) return rows;
            texts.push_back(std::move(*text));
        }
        rows.push_back(texts);
    }
    return rows;
}

std::vector<std::wstring> ReadListViewRow(HWND list, int row) {
    std::vector<std::wstring> texts;
    RemoteBlock remote(list);
    if (!remote.ok()) return texts;
    const int columns = Count(Header(list), HDM_GETITEMCOUNT);
    for (int c = 0; c < columns; ++c) {
        auto text = CellText(remote, list, row, c);
        if (!text) break;
        texts.push_back(std::move(*text));
    }
    return texts;
}

int ListViewRows(HWND list) {
    return Count(list, LVM_GETITEMCOUNT);
}

HWND FileNameBox(HWND dialog) {
    constexpr int kFileNameCombo = 1148;  // cmb13
    constexpr int kFileNameEdit = 1152;   // edt1
    HWND combo = automation::Control(dialog, kFileNameCombo);
    if (combo && automation::ClassName(combo) == L"ComboBoxEx32")
        return reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
    if (combo) return FindWindowExW(combo, nullptr, L"Edit", nullptr);
    return automation::Control(dialog, kFileNameEdit);
}

bool ChoosePicture(const automation::Process& program, HWND form, const std::wstring& path) {
    namespace ui = automation;
    ui::Click(ui::Control(form, kCommand1));
    HWND dialog = program.WaitForMessageBox();
    if (!dialog) return false;
    HWND name = path.empty() ? nullptr : FileNameBox(dialog);
    if (name) {
        ui::TypeText(name, path);
        // The keys go through the input queue but the click is posted: on a busy machine
        // the click can overtake the last keys, and the dialog would open a cut-off name.
        if (!ui::WaitUntil([&] { return ui::Text(name) == path; }, "the file name to be typed in full")) return false;
        ui::Click(ui::Control(dialog, IDOK));
    } else {
        ui::Click(ui::Control(dialog, IDCANCEL));
    }
    ui::WaitUntil([&] { return !IsWindow(dialog); }, "the open-file dialog to close");
    program.WaitIdle();
    return path.empty() || name;
}

}  // namespace object_passing::testing
