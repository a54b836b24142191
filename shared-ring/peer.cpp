// Ring1 and Ring2: pass texts, and a 100 MB stream, through shared memory. Each copy
// writes into a ring of its own (a named section with a "data" and a "space" event,
// for the current user only) and reads the ring of the partner whose window it finds.
// The window never waits: the system's thread pool watches the events and posts a
// message, and the window reads and writes in steps on its own thread.
// Built twice: RING_ROLE names the program's literals (ids.h).
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/forms.h"
#include "ids.h"
#include "objects.h"
#include "ring.h"

namespace {

using namespace shared_ring;

constexpr const Role& kRole = RING_ROLE;

constexpr UINT WM_RING_DATA = WM_APP + 1;   // the partner wrote into its ring
constexpr UINT WM_RING_SPACE = WM_APP + 2;  // the partner read from ours

constexpr std::uint64_t kStreamBytes = 100ull * 1024 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;
// A step of reading takes at most this many records, then lets the window breathe.
constexpr int kRecordsPerStep = 64;
// A ring that has taken nothing for this long is reported on the screen.
constexpr DWORD kFullReportAfter = 5000;

std::wstring Megabytes(double bytes) {
    wchar_t text[32];
    swprintf(text, 32, L"%.1f", bytes / (1024.0 * 1024.0));
    return text;
}

class frmRing : public forms::Form {
protected:
    void OnLoad() override {
        if (forms::AnotherCopyRunning(std::wstring(kRole.caption) + L" single instance"))
            ExitProcess(0);  // at once: the running copy is not disturbed

        txtMessage = &AddTextBox(kTxtMessage, kRole.initialText, {12, 12, 236, 23});
        txtMessage->SetAccessibleName(L"Message to send");
        cmdSend = &AddButton(kCmdSend, L"Send", {256, 11, 72, 25});
        cmdSendBulk = &AddButton(kCmdSendBulk, L"Send 100 MB", {336, 11, 84, 25});
        lblArrived =
            &AddLabel(kLblArrived, std::wstring(L"Arrived from ") + kRole.partnerCaption + L":", {12, 46, 300, 18});
        lstArrived = &AddListBox(kLstArrived, {12, 66, 408, 140}, WS_VSCROLL | WS_HSCROLL);
        lstArrived->SetAccessibleName(std::wstring(L"Arrived from ") + kRole.partnerCaption);
        lblPartner = &AddLabel(kLblPartner, L"", {12, 212, 408, 32});
        lblStatus = &AddLabel(kLblStatus, L"", {12, 248, 408, 32});
        SetDefaultButton(cmdSend);

        const std::wstring failure = CreateOwnRing(kRole.caption, own);
        if (!failure.empty()) {
            lblStatus->SetText(L"Nothing can be sent: " + failure + L".");
            cmdSend->Enable(false);
            cmdSendBulk->Enable(false);
        } else {
            writer = RingWriter(own.view.get());
            if (!spaceWait.Start(own.spaceEvent.get(), Handle(), WM_RING_SPACE))
                lblStatus->SetText(L"The partner's reads will not be noticed at once: " + ErrorText(GetLastError()));
        }
        ShowPartner(L"Looking for " + std::wstring(kRole.partnerCaption) + L"...");
        StartTimer(kPartnerTimer, kPartnerTimerInterval);
    }

    void OnClick(forms::Control& control) override {
        if (&control == cmdSend) cmdSend_Click();
        if (&control == cmdSendBulk) cmdSendBulk_Click();
    }

    void OnTimer(UINT id) override {
        if (id != kPartnerTimer) return;
        FindPartner();
        // A backstop beside the space event: a read we were not told of still lets us on.
        Flush();
    }

    bool OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        if (msg == WM_RING_DATA) {
            dataWait.Taken();  // before reading: a write from now on posts again
            ReadPartner();
        } else if (msg == WM_RING_SPACE) {
            spaceWait.Taken();
            Flush();
        } else {
            return false;
        }
        result = 0;
        return true;
    }

private:
    // --- Sending -------------------------------------------------------------------
    void cmdSend_Click() {
        const std::wstring text = txtMessage->Text();
        if (text.size() > kMaxTextLength) {
            forms::ShowMessage(Handle(),
                               L"The text has " + std::to_wstring(text.size()) +
                                   L" characters; one message takes at most " + std::to_wstring(kMaxTextLength) +
                                   L". Nothing was sent.",
                               kRole.caption, MB_OK | MB_ICONWARNING);
            return;
        }
        if (!Pending()) lastProgress = GetTickCount();  // a wait for room starts counting now
        outbox.push_back(TextRecord(text));
        Flush();
    }

    void cmdSendBulk_Click() {
        if (streaming) return;
        if (!Pending()) lastProgress = GetTickCount();
        streaming = true;
        streamSent = 0;
        cmdSendBulk->Enable(false);
        lblStatus->SetText(L"Sending 100 MB...");
        Flush();
    }

    bool Pending() const { return !outbox.empty() || streaming; }

    // Writes what waits, as far as the ring has room; the rest waits for the next space
    // event. Never waits itself.
    void Flush() {
        if (!own.view) return;
        bool wrote = false;
        while (!outbox.empty()) {
            const WriteResult result = writer.Write(outbox.front());
            if (result == WriteResult::kTailOutsideRing) {
                reportedTail = true;
                lblStatus->SetText(
                    L"The reader's tail is outside our ring (another program wrote it): "
                    L"nothing more is written until it is put back.");
                break;
            }
            if (result == WriteResult::kFull) break;
            outbox.pop_front();
            wrote = true;
        }
        while (streaming && outbox.empty()) {
            if (streamSent == kStreamBytes) {
                if (writer.Write(ChunksDoneRecord(kStreamBytes)) != WriteResult::kWritten) break;
                streaming = false;
                wrote = true;
                cmdSendBulk->Enable(true);
                lblStatus->SetText(L"Sent 100 MB.");
                break;
            }
            const std::size_t bytes = static_cast<std::size_t>(
                kStreamBytes - streamSent < kChunkBytes ? kStreamBytes - streamSent : kChunkBytes);
            if (!writer.Fits(12 + bytes)) break;
            if (writer.Write(ChunkRecord(streamSent, bytes)) != WriteResult::kWritten) break;
            streamSent += bytes;
            wrote = true;
        }
        if (wrote) {
            lastProgress = GetTickCount();
            if (reportedFull || reportedTail) {
                reportedFull = false;
                reportedTail = false;
                lblStatus->SetText(streaming ? L"Sending 100 MB..." : L"");
            }
            SetEvent(own.dataEvent.get());
        } else if (Pending() && !reportedFull && GetTickCount() - lastProgress > kFullReportAfter) {
            reportedFull = true;
            lblStatus->SetText(L"Our ring is full and " + std::wstring(kRole.partnerCaption) +
                               L" has read nothing for " + std::to_wstring(kFullReportAfter / 1000) + L" s; " +
                               std::to_wstring(outbox.size()) + L" message(s) wait here and go when it reads.");
        }
    }

    // --- Reading -------------------------------------------------------------------
    // The partner is the window of its class and caption; its ring is the one named
    // after that window's process. A new window is a new partner.
    void FindPartner() {
        const HWND window = FindWindowExW(nullptr, nullptr, kRole.partnerClassName, kRole.partnerCaption);
        DWORD processId = 0;
        if (window && !GetWindowThreadProcessId(window, &processId)) return;
        const bool samePartner = window == partnerWindow && processId == partnerProcess;
        if (samePartner && (window == nullptr || partner.view || refused)) return;
        if (!samePartner) LeavePartner();
        if (!window) return;
        std::wstring problem;
        switch (OpenPartnerRing(kRole.partnerCaption, processId, partner, problem)) {
            case OpenResult::kNotYet:
                return;  // the next tick tries again
            case OpenResult::kRefused:
                partnerWindow = window;
                partnerProcess = processId;
                refused = true;
                partner = PartnerRing{};
                AddLine(L"Refused the ring of " + std::wstring(kRole.partnerCaption) + L" (process " +
                        std::to_wstring(processId) + L"): " + problem + L".");
                ShowPartner(L"Not reading " + std::wstring(kRole.partnerCaption) + L": its ring was refused.");
                return;
            case OpenResult::kOpened:
                break;
        }
        partnerWindow = window;
        partnerProcess = processId;
        reader = RingReader(partner.view.get());
        if (!dataWait.Start(partner.dataEvent.get(), Handle(), WM_RING_DATA)) {
            AddLine(L"The partner's writes cannot be waited for: " + ErrorText(GetLastError()) + L".");
        }
        ShowPartner(L"Reading " + std::wstring(kRole.partnerCaption) + L": process " + std::to_wstring(processId) +
                    L" (owner of its window), in a ring owned by this user.");
        ReadPartner();  // what it wrote before we came
    }

    void LeavePartner() {
        dataWait.Cancel();
        partner = PartnerRing{};
        partnerWindow = nullptr;
        partnerProcess = 0;
        refused = false;
        streamBroken = false;
        ShowPartner(std::wstring(kRole.partnerCaption) + L" is not running; what is sent waits in our ring.");
    }

    void ReadPartner() {
        if (!partner.view) return;
        std::optional<ListUpdate> update;  // made at the first record: an empty look costs nothing
        bool took = false;
        std::vector<std::uint8_t> record;
        for (int i = 0; i < kRecordsPerStep; ++i) {
            const ReadResult result = reader.Read(record);
            if (result == ReadResult::kEmpty) break;
            if (!update) update.emplace(*lstArrived, listBatching);
            if (result == ReadResult::kRecord) {
                took = true;
                Take(record);
                continue;
            }
            if (result == ReadResult::kTailMoved) {
                AddLine(std::wstring(kRole.partnerCaption) + L"'s ring: " + reader.Describe(result) + L".");
                continue;
            }
            // Nothing after a lie about the framing can be trusted: stop reading this
            // ring; a restarted partner brings a new one.
            AddLine(L"Stopped reading " + std::wstring(kRole.partnerCaption) + L"'s ring: " + reader.Describe(result) +
                    L". It is read again when " + kRole.partnerCaption + L" starts anew.");
            ShowPartner(L"Not reading " + std::wstring(kRole.partnerCaption) + L" (process " +
                        std::to_wstring(partnerProcess) + L"): its ring lied.");
            dataWait.Cancel();
            refused = true;
            partner = PartnerRing{};
            return;
        }
        if (took) SetEvent(partner.spaceEvent.get());
        // More may wait: the next step comes after whatever else the window has to do.
        if (took) PostMessageW(Handle(), WM_RING_DATA, 0, 0);
    }

    void Take(const std::vector<std::uint8_t>& record) {
        Message message;
        std::wstring problem;
        const std::wstring from =
            L"From " + std::wstring(kRole.partnerCaption) + L" (process " + std::to_wstring(partnerProcess) + L"): ";
        if (!ParseRecord(record, message, problem)) {
            AddLine(L"Refused a record from " + std::wstring(kRole.partnerCaption) + L": " + problem + L".");
            return;
        }
        switch (message.kind) {
            case RecordKind::kText:
                AddLine(from + message.text);
                return;
            case RecordKind::kChunk:
                if (message.offset == 0) {
                    streamReceived = 0;
                    streamRecords = 0;
                    streamBroken = false;
                    QueryPerformanceCounter(&streamStart);
                }
                if (message.offset != streamReceived && !streamBroken) {
                    streamBroken = true;
                    AddLine(L"Refused " + std::wstring(kRole.partnerCaption) + L"'s stream: a chunk at " +
                            std::to_wstring(message.offset) + L" where " + std::to_wstring(streamReceived) +
                            L" was due.");
                }
                streamReceived += message.chunkBytes;
                ++streamRecords;
                return;
            case RecordKind::kChunksDone: {
                if (streamBroken || message.offset != streamReceived) {
                    AddLine(from + L"a stream of " + std::to_wstring(message.offset) + L" bytes ended; " +
                            std::to_wstring(streamReceived) + L" bytes arrived in order.");
                    return;
                }
                LARGE_INTEGER now{}, frequency{};
                QueryPerformanceCounter(&now);
                QueryPerformanceFrequency(&frequency);
                const double seconds =
                    static_cast<double>(now.QuadPart - streamStart.QuadPart) / static_cast<double>(frequency.QuadPart);
                wchar_t figures[96];
                swprintf(figures, 96, L" MB in %.2f s, %.0f MB/s (%u chunks)", seconds,
                         seconds > 0 ? static_cast<double>(streamReceived) / (1024.0 * 1024.0) / seconds : 0.0,
                         static_cast<unsigned>(streamRecords));
                AddLine(from + Megabytes(static_cast<double>(streamReceived)) + figures);
                return;
            }
        }
    }

    // A list that takes many lines at once: drawn, and scrolled to its last line, once
    // they are all in.
    class ListUpdate {
    public:
        ListUpdate(forms::ListBox& list, bool& batching) : list_(list), batching_(batching) {
            batching_ = true;
            SendMessageW(list_.Handle(), WM_SETREDRAW, FALSE, 0);
        }
        ~ListUpdate() {
            batching_ = false;
            SendMessageW(list_.Handle(), WM_SETREDRAW, TRUE, 0);
            if (list_.Count() > 0) list_.SetTopIndex(list_.Count() - 1);
            InvalidateRect(list_.Handle(), nullptr, TRUE);
        }
        ListUpdate(const ListUpdate&) = delete;
        ListUpdate& operator=(const ListUpdate&) = delete;

    private:
        forms::ListBox& list_;
        bool& batching_;
    };

    void AddLine(const std::wstring& line) {
        const int index = lstArrived->AddItem(line);
        if (!listBatching) lstArrived->SetTopIndex(index);
        // A list box scrolls sideways only as far as it is told: as far as the longest line.
        common::WindowDc dc(lstArrived->Handle());
        const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(lstArrived->Handle(), WM_GETFONT, 0, 0));
        common::SelectedObject selected(dc.get(), font);
        SIZE extent{};
        if (dc && GetTextExtentPoint32W(dc.get(), line.c_str(), static_cast<int>(line.size()), &extent) &&
            extent.cx + 8 > widestLine) {
            widestLine = extent.cx + 8;
            SendMessageW(lstArrived->Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widestLine), 0);
        }
    }
    void ShowPartner(const std::wstring& text) { lblPartner->SetText(text); }

    forms::TextBox* txtMessage = nullptr;
    forms::Button* cmdSend = nullptr;
    forms::Button* cmdSendBulk = nullptr;
    forms::Label* lblArrived = nullptr;
    forms::ListBox* lstArrived = nullptr;
    forms::Label* lblPartner = nullptr;
    forms::Label* lblStatus = nullptr;
    LONG widestLine = 0;        // pixels
    bool listBatching = false;  // lines are being added in one go (ListUpdate)

    // Our ring, and what waits to go into it.
    OwnRing own;
    RingWriter writer;
    common::PoolWait spaceWait;
    std::deque<std::vector<std::uint8_t>> outbox;
    bool streaming = false;
    std::uint64_t streamSent = 0;
    DWORD lastProgress = 0;
    bool reportedFull = false;
    bool reportedTail = false;

    // The partner's ring, and the stream coming through it.
    HWND partnerWindow = nullptr;
    DWORD partnerProcess = 0;
    bool refused = false;  // this partner's ring is not read
    PartnerRing partner;
    RingReader reader;
    common::PoolWait dataWait;
    std::uint64_t streamReceived = 0;
    std::uint64_t streamRecords = 0;
    bool streamBroken = false;
    LARGE_INTEGER streamStart{};
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    forms::FormOptions options{kRole.className, kRole.caption,
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX};
    options.bounds = {CW_USEDEFAULT, CW_USEDEFAULT, 432, 288};
    options.clientSize = true;
    frmRing form;
    return forms::RunMainForm(form, options, show);
}
