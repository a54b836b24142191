// Server: answers calculation requests that arrive as DDE execute commands on
// "Server|MyDDE" with the square root, sent back over a link of its own to "Client|MyDDE".
#include <string>

#include "calculation.h"
#include "common/forms.h"
#include "common/number.h"
#include "ids.h"
#include "dde.h"
#include "log.h"

namespace {

using namespace calculation;
using namespace calculation::server_ids;

constexpr int kMargin = 8;

class frmServer : public forms::Form {
protected:
    void OnLoad() override {
        lstInfo = &AddListBox(kLstInfo, {kMargin, kMargin, 100, 100});
        picDDE = &AddControl(L"STATIC", kPicDDE, L"", {0, 0, 32, 32}, SS_BLACKFRAME);
        picDDE->Show(false);
        lstInfo->SetAccessibleName(L"计算请求记录");  // for a screen reader
        OnResize();
        // Link mode source: the main window answers on "Server|MyDDE".
        const dde::StartResult started =
            source_.Start(kServerService, kTopic, [this](const std::wstring& r, const dde::Source::Awaited& awaited) {
                return Form_LinkExecute(r, awaited);
            });
        if (!started) AddLogLine(*lstInfo, SourceFailedLine(kServerService, started));
    }

    void OnResize() override {
        const forms::Rect client = ClientRect();
        lstInfo->Move({kMargin, kMargin, client.width - 2 * kMargin, client.height - 2 * kMargin});
    }

private:
    // Log, link, compute, answer, accept: the request is acknowledged only after the
    // answer, so the whole exchange happens inside the client's one request.
    bool Form_LinkExecute(const std::wstring& request, const dde::Source::Awaited& awaited) {
        AddLogLine(*lstInfo, ServerLogLine(request));

        picDDELink.Close();
        if (const dde::OpenResult opened = picDDELink.Open(kClientService, kTopic);
            opened != dde::OpenResult::kOpened) {
            AddLogLine(*lstInfo, AnswerFailedLine(opened, picDDELink.OpenError()));
            return false;
        }
        // A requester that gave up meanwhile (the link waits for the client) awaits no
        // answer: sent now, the client would log it beside whatever it asks next.
        if (!awaited()) {
            AddLogLine(*lstInfo, RequesterGoneLine());
            return false;
        }

        const std::optional<std::wstring> answer = Answer(request, common::LocaleDecimalSeparator());
        if (!answer) {
            AddLogLine(*lstInfo, OverflowLine(request));
            return false;
        }

        const dde::ExecuteResult result = picDDELink.Execute(*answer, kAnswerTimeout);
        if (result != dde::ExecuteResult::kAccepted) {
            AddLogLine(*lstInfo, AnswerFailedLine(result));
            return false;
        }
        return true;
    }

    forms::ListBox* lstInfo = nullptr;
    forms::Control* picDDE = nullptr;  // the invisible holder of the link below
    dde::Source source_;
    dde::Link picDDELink;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    frmServer form;
    return forms::RunMainForm(
        form, {L"DdeCalculationServer", L"服务器端", WS_OVERLAPPEDWINDOW, 0, {CW_USEDEFAULT, CW_USEDEFAULT, 420, 320}},
        show);
}
