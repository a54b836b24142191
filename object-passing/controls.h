// Small stand-ins for the components the window is designed with: a picture box, a
// grid with a fixed top row and left column (on the system's list view) and the
// open-file dialog.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "bitmap.h"
#include "common/forms.h"
#include "common/handles.h"
#include "recordset.h"

namespace object_passing {

// The picture loaded by the platform's picture loader (BMP, JPEG, GIF, and what else
// it reads) at its natural size; transparent parts take the background colour.
// Empty for a file that is no picture.
std::optional<Bitmap> LoadPicture(const std::wstring& path, std::uint32_t background);

// Shows its picture at the top-left corner at natural size, cut off at its edges.
class PictureBox {
public:
    PictureBox(forms::Form& form, int id, const forms::Rect& r);
    void SetPicture(Bitmap picture);
    // The box's current image: a bitmap of its inner size, the picture at the top-left
    // corner, the rest in the background colour.
    Bitmap Image() const;
    static std::uint32_t BackColor();

private:
    static const wchar_t* WindowClass();
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    void Paint(HDC dc) const;
    forms::Control& control_;
    std::optional<Bitmap> picture_;
};

// A grid of text cells: row 0 is the fixed top row (the list view's header), column 0
// the fixed left column; Rows and Cols count them too. The cells below the top row are
// kept here and the list view asks for those it shows (a virtual list view), so that
// thousands of records show at once.
class FlexGrid {
public:
    FlexGrid(forms::Form& form, int id, const forms::Rect& r);
    void Clear();  // empties every cell, the fixed ones included
    int Rows() const;
    int Cols() const;
    void SetRows(int rows);  // at least 1: the fixed top row
    void SetCols(int cols);  // at least 1: the fixed left column
    void SetTextMatrix(int row, int col, const std::wstring& text);
    // Binding to a recordset: its field names in the top row, one row per record,
    // one column per field after the fixed column.
    void SetDataSource(const Recordset& recordset);
    // The list view's request for a cell's text (LVN_GETDISPINFOW, sent to the form).
    bool OnNotify(const NMHDR& header);
    // What a screen reader reads for a record row (0-based): its number and each field's
    // name and value, since the fixed first column that names a row is empty.
    std::wstring RowName(int record) const;

    // While one lives, texts of the top row reach the header only when it ends, and only
    // those that differ from what the header shows: a grid emptied and filled again with
    // the same field names leaves its header untouched, and unpainted.
    class HeaderHold {
    public:
        explicit HeaderHold(FlexGrid& grid) : grid_(grid) { ++grid_.headerHolds_; }
        ~HeaderHold() {
            if (--grid_.headerHolds_ == 0) grid_.SyncHeader();
        }
        HeaderHold(const HeaderHold&) = delete;
        HeaderHold& operator=(const HeaderHold&) = delete;

    private:
        FlexGrid& grid_;
    };

private:
    void Redraw();
    void SyncHeader();
    forms::Control& control_;
    // The top row's texts (the list view's columns) and the cells below it, kept here so
    // that nothing needs asking the list view.
    std::vector<std::wstring> header_;
    std::vector<std::wstring> shownHeader_;  // what the list view's columns say
    int headerHolds_ = 0;
    std::vector<std::vector<std::wstring>> cells_;  // per record row, one text per column
};

// The open-file dialog. Filter is "description|patterns|..." as designs write it.
class CommonDialog {
public:
    std::wstring Filter;
    int FilterIndex = 0;
    std::wstring FileName;
    // Shows the dialog modally; false (and FileName empty) when the user cancels.
    bool ShowOpen(HWND owner);
};

// "a|b|c|d" as the dialog takes it: each part ended by a null, the list by another.
std::wstring DialogFilter(const std::wstring& filter);

}  // namespace object_passing
