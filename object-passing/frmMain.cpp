#include "frmMain.h"

#include "com_util.h"
#include "partner_calls.h"
#include "property_bag.h"
#include "recordset_object.h"
#include "role.h"

namespace object_passing {

namespace {

// Client area of the window and its controls, in pixels.
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 300;
constexpr int kWindowTop = 60;
constexpr int kWindowGap = 12;
constexpr forms::Rect kPicture1Bounds{8, 8, 280, 240};
constexpr forms::Rect kFGBounds{296, 8, 296, 240};
constexpr forms::Rect kCommand1Bounds{8, 258, 280, 32};
constexpr forms::Rect kCommand2Bounds{296, 258, 296, 32};

// Posted to ourselves by AfterShow.
constexpr UINT kAfterShowMessage = WM_APP + 1;

// A fixed single border without a minimize button.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

std::wstring Trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

std::wstring PartnerProgId() {
    return std::wstring(kPartnerName) + L"." + kClassName;
}

}  // namespace

bool frmMain::Load() {
    // A to the left, B to its right, so that the two are seen side by side.
    RECT outer{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&outer, kFormStyle, FALSE, 0);
    const int width = outer.right - outer.left;
    const int left = kLeftWindow ? kWindowGap : 2 * kWindowGap + width;
    return Create(
        {L"Korvel54PassingForm", kOwnName, kFormStyle, 0, {left, kWindowTop, kClientWidth, kClientHeight}, true});
}

void frmMain::OnLoad() {
    Picture1 = std::make_unique<PictureBox>(*this, kPicture1, kPicture1Bounds);
    FG = std::make_unique<FlexGrid>(*this, kFG, kFGBounds);
    Command1 = &AddButton(kCommand1, L"图象", kCommand1Bounds);
    Command2 = &AddButton(kCommand2, L"记录集", kCommand2Bounds);

    Command1->SetText(kCommand1Caption);
    Command2->SetText(kCommand2Caption);
    FGShow();
}

void frmMain::FGShow() {
    FG->Clear();
    FG->SetRows(kFGRows);
    FG->SetCols(kFGCols);
}

void frmMain::AfterShow(std::function<void()> work) {
    afterShow_ = std::move(work);
    PostMessageW(Handle(), kAfterShowMessage, 0, 0);
}

// The work after showing (once: a later message of the same number finds none), and
// the grid's list view asking for the texts of the cells it shows.
bool frmMain::OnMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    if (msg == kAfterShowMessage) {
        auto work = std::move(afterShow_);
        afterShow_ = nullptr;
        if (work) work();
        result = 0;
        return true;
    }
    if (msg != WM_NOTIFY || !FG || !lParam) return false;
    if (!FG->OnNotify(*reinterpret_cast<const NMHDR*>(lParam))) return false;
    result = 0;
    return true;
}

void frmMain::OnClick(forms::Control& control) {
    if (sending_) return;
    sending_ = true;
    // However the send ends (out of memory ends it like any other failure), the next may start.
    struct EndOfSend {
        bool& sending;
        ~EndOfSend() { sending = false; }
    } endOfSend{sending_};
    if (&control == Command1) Command1_Click();
    if (&control == Command2) Command2_Click();
}

// Sends the picture the user picks, as the box shows it, in a picture bag.
// Every failure ends the send without a message.
void frmMain::Command1_Click() {
    CD.Filter = kPictureFilter;
    CD.FilterIndex = 1;
    CD.ShowOpen(Handle());
    const std::wstring fileName = Trim(CD.FileName);
    if (fileName.empty()) return;

    auto picture = LoadPicture(fileName, PictureBox::BackColor());
    if (!picture) return;
    Picture1->SetPicture(std::move(*picture));

    // The box's image, not the file: the partner gets a bitmap of the box's size.
    PropertyBag bag;
    bag.WritePicture(kPictureEntry, Picture1->Image());
    UniqueSafeArray buff = MakeByteArray(bag.Contents());
    if (!buff) return;

    ComPtr<IDispatch> partner = CreatePartner();
    if (!partner) return;
    CallShowPicture(partner.Get(), std::move(buff));
}

// Sends 8 records of random sample values as a recordset.
void frmMain::Command2_Click() {
    auto rs = std::make_shared<Recordset>(NewSampleRecordset());
    {
        // Emptied and filled again in one go: the header gets the same names back and
        // is not repainted for it.
        const FlexGrid::HeaderHold hold(*FG);
        FGShow();
        random_.Reseed();
        const int columns = FG->Cols();
        for (int record = 0; record < kSampleRecords; ++record) {
            rs->AddNew();
            for (int j = 1; j <= columns - 1; ++j) {
                const auto field = rs->FieldIndex(SampleFieldName(j));
                if (!field || !rs->SetValue(*field, SampleValue(random_.Next()))) return;
            }
            rs->Update();
        }
        FG->SetDataSource(*rs);
    }

    ComPtr<IDispatch> partner = CreatePartner();
    if (!partner) return;
    ComPtr<_Recordset> object = NewRecordsetObject(rs);
    if (!object) return;
    CallShowValues(partner.Get(), object.Get());
}

// A partner that is not registered or cannot start ends the send without a word. One
// that the system still names but that no longer answers (killed, and under Wine
// remembered until the wineserver restarts) would fail every send the same way, so the
// user is told; the next send tries again.
ComPtr<IDispatch> frmMain::CreatePartner() {
    HRESULT failure = S_OK;
    ComPtr<IDispatch> partner = CreateObject(PartnerProgId(), &failure);
    if (partner) return partner;
    if (const auto message = UnreachablePartnerMessage(failure, kPartnerName))
        forms::ShowMessage(Handle(), *message, kOwnName, MB_OK | MB_ICONWARNING);
    return nullptr;
}

}  // namespace object_passing
