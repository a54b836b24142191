// The one window: the picture box and grid that show what was sent or received, and
// the two buttons that send.
#pragma once

#include <functional>
#include <memory>

#include "common/forms.h"
#include "com_util.h"
#include "controls.h"
#include "ids.h"
#include "sample.h"

namespace object_passing {

class frmMain : public forms::Form {
public:
    // Creates the window hidden; Show makes it visible.
    bool Load();
    void FGShow();
    // Runs the work once from the message loop, after what was already waiting there
    // (a sent message is answered first): what the window does not need to show.
    void AfterShow(std::function<void()> work);

    std::unique_ptr<PictureBox> Picture1;
    std::unique_ptr<FlexGrid> FG;

protected:
    void OnLoad() override;
    void OnClick(forms::Control& control) override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Command1_Click();
    void Command2_Click();
    // A new object of the partner's class; empty when that fails.
    ComPtr<IDispatch> CreatePartner();

    forms::Button* Command1 = nullptr;
    forms::Button* Command2 = nullptr;
    CommonDialog CD;
    SampleGenerator random_;
    // A click while a send waits for the partner is ignored, not nested.
    bool sending_ = false;
    std::function<void()> afterShow_;
};

}  // namespace object_passing
