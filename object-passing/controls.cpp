/*
 * Provides a box that paints a picture, a grid on a virtual list view and an open-file dialog,
 * plus a loader that turns picture files into Bitmaps. LoadPicture reads the file into memory,
 * lets OLE decode it and renders it to 32-bit pixels; PictureBox keeps such a Bitmap and composes
 * its view from it at each paint. FlexGrid owns its texts, and the list view asks for cells
 * through LVN_GETDISPINFOW, so the window's notifications have to reach OnNotify. Grid row 0 is
 * the header and column 0 the fixed column: record r, field f sits at row r + 1, column f + 1.
 */
#include "controls.h"

#include <commctrl.h>
#include <commdlg.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>

#include "com_util.h"
#include "common/handles.h"

namespace object_passing {

namespace {

constexpr wchar_t kPictureBoxClass[] = L"KorvelPictureBox";
constexpr int kFixedColumnWidth = 18;
constexpr int kColumnWidth = 64;
// Also keeps the size within the DWORD that ReadFile takes and the LONG that OleLoadPicture takes.
constexpr DWORD kMaxPictureFileBytes = 64 * 1024 * 1024;
constexpr int kHimetricPerInch = 2540;

BITMAPINFO TopDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height means rows run from the top, the order in which Bitmap stores them.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

void DrawBitmap(HDC dc, const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return;
    BITMAPINFO info = TopDownInfo(bitmap.width, bitmap.height);
    SetDIBitsToDevice(dc, 0, 0, bitmap.width, bitmap.height, 0, 0, 0, bitmap.height, bitmap.pixels.data(), &info,
                      DIB_RGB_COLORS);
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::wstring& path) {
    common::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size{};
    // An empty file counts as a failure, so callers never get zero bytes to decode.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxPictureFileBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read fails too, rather than passing on a buffer whose tail is still zeros.
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
        return std::nullopt;
    return bytes;
}

// The picture's size in pixels: a bitmap's own, otherwise its size in HIMETRIC at the
// screen's resolution.
bool PixelSize(IPicture* picture, HDC screen, int& width, int& height) {
    SHORT type = PICTYPE_UNINITIALIZED;
    OLE_HANDLE handle = 0;
    BITMAP info{};
    // A bitmap's own pixel count is exact, whereas going through HIMETRIC would depend on the
    // screen's resolution and on rounding.
    if (SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP && SUCCEEDED(picture->get_Handle(&handle)) &&
        GetObjectW(reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(handle)), sizeof info, &info)) {
        width = info.bmWidth;
        height = std::abs(info.bmHeight);
    } else {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        if (FAILED(picture->get_Width(&w)) || FAILED(picture->get_Height(&h))) return false;
        // 2540 HIMETRIC units at 96 dots per inch give 96 pixels, 1270 give 48.
        width = MulDiv(w, GetDeviceCaps(screen, LOGPIXELSX), kHimetricPerInch);
        height = MulDiv(h, GetDeviceCaps(screen, LOGPIXELSY), kHimetricPerInch);
    }
    // Bounds the memory a picture can claim: 16384 x 16384 pixels of 4 bytes are already 1 GiB. A
    // size that rounds to 0 fails as well.
    return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

}  // namespace

namespace {

ComPtr<IPicture> LoadPictureObject(const std::wstring& path) {
    const auto bytes = ReadFileBytes(path);
    if (!bytes) return nullptr;
    // CreateStreamOnHGlobal needs movable global memory, so the bytes are copied out of the vector
    // first.
    common::UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes->size()));
    void* data = memory ? GlobalLock(memory.get()) : nullptr;
    if (!data) return nullptr;
    memcpy(data, bytes->data(), bytes->size());
    GlobalUnlock(memory.get());
    ComPtr<IStream> stream;
    ComPtr<IPicture> picture;
    // FALSE leaves the memory owned by `memory`, not by the stream. The stream is declared later
    // and is therefore released first, before the memory under it is freed.
    if (FAILED(CreateStreamOnHGlobal(memory.get(), FALSE, stream.GetAddressOf())) ||
        FAILED(OleLoadPicture(stream.Get(), static_cast<LONG>(bytes->size()), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(picture.GetAddressOf()))))
        return nullptr;
    return picture;
}

// The picture drawn at natural size into a bitmap of that size, over the background.
std::optional<Bitmap> RenderPicture(IPicture* picture, std::uint32_t background) {
    // The null window stands for the whole screen, which supplies the resolution and the format
    // for the memory DC.
    const common::WindowDc screen(nullptr);
    int width = 0, height = 0;
    if (!screen.get() || !PixelSize(picture, screen.get(), width, height)) return std::nullopt;
    common::UniqueDc dc(CreateCompatibleDC(screen.get()));
    BITMAPINFO info = TopDownInfo(width, height);
    void* bits = nullptr;
    common::UniqueGdiObject section(dc ? CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0)
                                       : nullptr);
    if (!section || !bits) return std::nullopt;

    // The old object goes back before any return below, because a section still selected into a DC
    // cannot be deleted.
    HGDIOBJ old = SelectObject(dc.get(), section.get());
    Bitmap result(width, height, background);
    // Puts the background into the section first, so that transparent parts of the picture show it
    // instead of black.
    DrawBitmap(dc.get(), result);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    // OLE measures a picture's height upwards from the bottom, so the source starts at h and runs
    // by -h; starting at 0 with +h would draw it upside down.
    const bool drawn = SUCCEEDED(picture->Render(dc.get(), 0, 0, width, height, 0, h, w, -h, nullptr));
    // GDI may batch its drawing; it has to finish before the section's memory is read directly.
    GdiFlush();
    SelectObject(dc.get(), old);
    if (!drawn) return std::nullopt;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // Drawing can leave anything in the unused top byte, and clearing it keeps each pixel at
    // 0x00RRGGBB.
    std::transform(pixels, pixels + result.pixels.size(), result.pixels.begin(),
                   [](std::uint32_t p) { return p & 0x00FFFFFF; });
    return result;
}

}  // namespace

std::optional<Bitmap> LoadPicture(const std::wstring& path, std::uint32_t background) {
    ComPtr<IPicture> picture = LoadPictureObject(path);
    if (!picture) return std::nullopt;
    return RenderPicture(picture.Get(), background);
}

// --- PictureBox ----------------------------------------------------------------

PictureBox::PictureBox(forms::Form& form, int id, const forms::Rect& r)
    : control_(form.AddControl(WindowClass(), id, L"", r, WS_CLIPSIBLINGS, WS_EX_CLIENTEDGE)) {
    // Proc finds the box through this pointer, so the box must not move while the window lives.
    // Messages sent during creation come before it is set and get the default handling.
    SetWindowLongPtrW(control_.Handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    control_.SetAccessibleName(L"图像");
}

const wchar_t* PictureBox::WindowClass() {
    // The static initialiser registers the class at the first call only, however many boxes are
    // made.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kPictureBoxClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return kPictureBoxClass;
}

LRESULT CALLBACK PictureBox::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* box = reinterpret_cast<PictureBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (box && msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // Painting composes a bitmap of the box's size: out of memory leaves the box
        // unpainted this time rather than ending the program, and the paint still ends.
        if (dc) forms::Guarded([&] { box->Paint(dc); });
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Skipping the erase avoids a flash of background before each paint.
    if (box && msg == WM_ERASEBKGND) return 1;  // Paint covers the whole box
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void PictureBox::Paint(HDC dc) const {
    // An empty box is its background colour alone: no need to compose an image for it.
    if (!picture_) {
        RECT inner{};
        GetClientRect(control_.Handle(), &inner);
        FillRect(dc, &inner, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    DrawBitmap(dc, Image());
}

std::uint32_t PictureBox::BackColor() {
    // A COLORREF holds red in its lowest byte, a Bitmap pixel in its third: pure red 0x000000FF
    // becomes 0x00FF0000.
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

void PictureBox::SetPicture(Bitmap picture) {
    picture_ = std::move(picture);
    // Marks the whole box for painting without an erase; UpdateWindow then paints it at once
    // instead of when the message queue runs empty.
    InvalidateRect(control_.Handle(), nullptr, FALSE);
    UpdateWindow(control_.Handle());
}

Bitmap PictureBox::Image() const {
    // Composed from the current inner size on each call, so nothing has to be kept in step when
    // the size changes. Without a picture the result is plain background.
    RECT inner{};
    GetClientRect(control_.Handle(), &inner);
    return ComposeAtTopLeft(picture_ ? *picture_ : Bitmap(), inner.right, inner.bottom, BackColor());
}

// --- FlexGrid ------------------------------------------------------------------

// The header is a child of the list view: without WS_CLIPCHILDREN every redraw of the
// cells repaints it too, the dearest part of the grid to paint, though its texts stayed.
FlexGrid::FlexGrid(forms::Form& form, int id, const forms::Rect& r)
    : control_(
          form.AddControl(WC_LISTVIEWW, id, L"", r,
                          LVS_REPORT | LVS_OWNERDATA | LVS_NOSORTHEADER | LVS_SINGLESEL | WS_TABSTOP | WS_CLIPCHILDREN,
                          WS_EX_CLIENTEDGE)) {
    ListView_SetExtendedListViewStyle(control_.Handle(), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    // The smallest grid: one fixed column and the header row, with no records.
    SetCols(1);
    SetRows(1);
    control_.SetAccessibleName(L"记录表格");
    // The callback captures `this`, so the grid must stay at its address while the control can
    // call it.
    control_.SetAccessibleItemNames([this](int item) { return RowName(item); });
}

// Builds the name that accessibility tools get for a record, leaving out the fixed column. Record
// 0 with fields A = 1 and B = 2 gives "第 1 条记录：A = 1，B = 2"; an index outside the records gives an
// empty name.
std::wstring FlexGrid::RowName(int record) const {
    if (record < 0 || static_cast<size_t>(record) >= cells_.size()) return {};
    std::wstring name = L"第 " + std::to_wstring(record + 1) + L" 条记录";
    const auto& row = cells_[static_cast<size_t>(record)];
    for (size_t col = 1; col < header_.size() && col < row.size(); ++col)
        name += (col == 1 ? L"：" : L"，") + header_[col] + L" = " + row[col];
    return name;
}

int FlexGrid::Rows() const {
    return static_cast<int>(cells_.size()) + 1;
}

int FlexGrid::Cols() const {
    return static_cast<int>(header_.size());
}

void FlexGrid::Redraw() {
    InvalidateRect(control_.Handle(), nullptr, TRUE);
}

void FlexGrid::SetRows(int rows) {
    // The header counts as a row: 5 rows mean 4 records, and anything below 1 is taken as 1.
    const size_t records = static_cast<size_t>(std::max(rows, 1) - 1);
    if (records == cells_.size()) return;
    cells_.resize(records, std::vector<std::wstring>(header_.size()));
    // The list view stores only the count, not the texts. LVSICF_NOSCROLL keeps the scroll
    // position where it was.
    ListView_SetItemCountEx(control_.Handle(), static_cast<int>(records), LVSICF_NOSCROLL);
    Redraw();
}

void FlexGrid::SetCols(int cols) {
    HWND list = control_.Handle();
    const size_t wanted = static_cast<size_t>(std::max(cols, 1));
    if (wanted == header_.size()) return;
    // Columns go and come at the right end, and header_, shownHeader_ and the list view's columns
    // change together, because all three are addressed by the same index.
    while (header_.size() > wanted) {
        ListView_DeleteColumn(list, static_cast<int>(header_.size()) - 1);
        header_.pop_back();
        shownHeader_.pop_back();
    }
    while (header_.size() < wanted) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = control_.Scale(header_.empty() ? kFixedColumnWidth : kColumnWidth);
        column.pszText = const_cast<wchar_t*>(L"");
        // When the list view refuses a column the loop stops, so header_ counts the columns that
        // exist, not those wanted.
        if (ListView_InsertColumn(list, static_cast<int>(header_.size()), &column) < 0) break;
        header_.emplace_back();
        shownHeader_.emplace_back();
    }
    // Every record must be as wide as header_, since SetTextMatrix checks a column against Cols()
    // and not against the row itself.
    for (auto& row : cells_) row.resize(header_.size());
    Redraw();
}

void FlexGrid::Clear() {
    // Header texts go through SetTextMatrix so that the list view's own copies are updated; cells
    // are cleared directly and share one redraw. The size of the grid stays.
    for (int col = 0; col < Cols(); ++col) SetTextMatrix(0, col, L"");
    for (auto& row : cells_)
        for (auto& cell : row) cell.clear();
    Redraw();
}

void FlexGrid::SetTextMatrix(int row, int col, const std::wstring& text) {
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) return;
    if (row == 0) {
        header_[static_cast<size_t>(col)] = text;
        // While headerHolds_ is not zero the text stays in header_ alone. SyncHeader compares
        // whole headers, so one later call covers any number of held changes.
        if (headerHolds_ == 0) SyncHeader();
        return;
    }
    cells_[static_cast<size_t>(row - 1)][static_cast<size_t>(col)] = text;
    // Grid row 3 is the list view's item 2, as the header is not an item.
    ListView_RedrawItems(control_.Handle(), row - 1, row - 1);
}

void FlexGrid::SyncHeader() {
    for (size_t col = 0; col < header_.size(); ++col) {
        // shownHeader_ is what the list view last accepted; skipping equal texts spares needless
        // repaints of the header.
        if (header_[col] == shownHeader_[col]) continue;
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<wchar_t*>(header_[col].c_str());
        // A text the list view refuses leaves the cell as the header shows it.
        if (ListView_SetColumn(control_.Handle(), static_cast<int>(col), &column))
            shownHeader_[col] = header_[col];
        else
            header_[col] = shownHeader_[col];
    }
}

void FlexGrid::SetDataSource(const Recordset& recordset) {
    // Painting stays off while columns, cells and item count disagree with each other.
    SendMessageW(control_.Handle(), WM_SETREDRAW, FALSE, 0);
    // Columns come first, because header_.size() sets the width of the records made below.
    SetCols(recordset.FieldCount() + 1);
    SetTextMatrix(0, 0, L"");
    for (int f = 0; f < recordset.FieldCount(); ++f) SetTextMatrix(0, f + 1, recordset.Field(f).name);
    cells_.assign(static_cast<size_t>(recordset.RecordCount()), std::vector<std::wstring>(header_.size()));
    // A field without a value shows as empty text. Cells are written directly, as SetTextMatrix
    // would ask for a redraw of the row each time.
    for (int r = 0; r < recordset.RecordCount(); ++r)
        for (int f = 0; f < recordset.FieldCount(); ++f)
            cells_[static_cast<size_t>(r)][static_cast<size_t>(f) + 1] = recordset.ValueAt(r, f).value_or(L"");
    // The count is raised only after cells_ is filled, so each item the list view may ask for has
    // its texts.
    ListView_SetItemCountEx(control_.Handle(), recordset.RecordCount(), LVSICF_NOSCROLL);
    // Turning painting back on does not repaint what changed meanwhile, hence the Redraw.
    SendMessageW(control_.Handle(), WM_SETREDRAW, TRUE, 0);
    Redraw();
}

bool FlexGrid::OnNotify(const NMHDR& header) {
    if (header.hwndFrom != control_.Handle() || header.code != LVN_GETDISPINFOW) return false;
    auto& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return true;
    // An index outside the grid is answered with empty text instead of reading past cells_.
    const bool inGrid = item.iItem >= 0 && item.iItem < static_cast<int>(cells_.size()) && item.iSubItem >= 0 &&
                        item.iSubItem < static_cast<int>(cells_[static_cast<size_t>(item.iItem)].size());
    // The conditional yields a temporary string, which the reference keeps alive to the end of the
    // function.
    const std::wstring& text =
        inGrid ? cells_[static_cast<size_t>(item.iItem)][static_cast<size_t>(item.iSubItem)] : std::wstring();
    // Into the list view's buffer, cut to its size.
    const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax) - 1);
    text.copy(item.pszText, length);
    item.pszText[length] = L'\0';
    return true;
}

// --- CommonDialog --------------------------------------------------------------

std::wstring DialogFilter(const std::wstring& filter) {
    // Turns "Bitmaps|*.bmp" into "Bitmaps", null, "*.bmp", null, null: the dialog reads
    // null-separated pairs until it meets an empty string. The result holds embedded nulls, so its
    // length must come from size().
    std::wstring out = filter;
    std::replace(out.begin(), out.end(), L'|', L'\0');
    out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

namespace {

// The file dialog lives in comdlg32, which brings shell32 and half a dozen other
// libraries with it; loading it at the first Open keeps all of them out of the start-up.
// It stays loaded for the rest of the program's life.
using GetOpenFileNameFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);
GetOpenFileNameFunction OpenFileDialog() {
    // Looked up once; a failure is remembered too, so a later Open does not try again.
    static const GetOpenFileNameFunction function = [] {
        HMODULE library = LoadLibraryW(L"comdlg32.dll");
        FARPROC address = library ? GetProcAddress(library, "GetOpenFileNameW") : nullptr;
        return reinterpret_cast<GetOpenFileNameFunction>(reinterpret_cast<void*>(address));
    }();
    return function;
}

}  // namespace

bool CommonDialog::ShowOpen(HWND owner) {
    // The dialog structure only points into this string, which therefore has to live until the
    // call returns.
    const std::wstring filter = DialogFilter(Filter);
    wchar_t name[MAX_PATH * 4] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(std::max(FilterIndex, 0));
    dialog.lpstrFile = name;
    dialog.nMaxFile = static_cast<DWORD>(std::size(name));
    // The user's current folder stays as it was.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    const auto getOpenFileName = OpenFileDialog();
    // A cancelled dialog, a path too long for `name` and a library that did not load all end the
    // same way: false, with FileName emptied.
    const bool chosen = getOpenFileName && getOpenFileName(&dialog) != FALSE;
    FileName = chosen ? name : L"";
    return chosen;
}

}  // namespace object_passing
