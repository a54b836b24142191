// The one window: the picture box and grid that show what was sent or received, and
// the two buttons that send.
#pragma once

#include <functional>
#include <memory>

#include "common/forms.h"
#include "com_util.h"
#include "controls.h"
#include "sample.h"

namespace object_passing {

// Control ids, for the tests that drive the window.
inline constexpr int kPicture1 = 101;
inline constexpr int kFG = 102;
inline constexpr int kCommand1 = 103;
inline constexpr int kCommand2 = 104;

inline constexpr wchar_t kCommand1Caption[] = L"用Byte数组传递图像";
inline constexpr wchar_t kCommand2Caption[] = L"用记录集对象传递数据";
inline constexpr wchar_t kPictureFilter[] = L"图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif";
inline constexpr wchar_t kPictureEntry[] = L"Image";
inline constexpr int kFGRows = 2;
inline constexpr int kFGCols = 4;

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
