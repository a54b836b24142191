// FileMapping: the chat window of Ardan and Bemlo. It shows the shared string in Text2,
// sends the line typed in Text1, and carries out the greetings, the markers and the
// leave handshake with the partner program.
#pragma once

#include <string>

#include "common/forms.h"

class FileMapping : public forms::Form {
public:
    // Creates the window; false when it could not be made or the program ended at Load.
    bool Load();
    bool EndedAtLoad() const { return endedAtLoad_; }

protected:
    void OnLoad() override;
    void OnActivate() override;
    void OnClick(forms::Control& control) override;
    void OnGotFocus(forms::Control& control) override;
    void OnLostFocus(forms::Control& control) override;
    void OnTimer(UINT id) override;
    bool OnQueryUnload() override;

private:
    void Form_Load();
    void Form_Activate();
    void Command1_Click();
    void Command2_Click();
    void Timer1_Timer();
    void Timer2_Timer();
    bool Form_Unload();  // false cancels the close

    void CreateControls();
    void EnableTimer1(bool enabled);
    void ShowInText2(const std::wstring& s);
    void FarewellPause();

    forms::TextBox* Text2 = nullptr;
    forms::TextBox* Text1 = nullptr;
    forms::Button* Command1 = nullptr;
    forms::Button* Command2 = nullptr;
    bool timer1Enabled_ = false;
    bool activated_ = false;
    bool endedAtLoad_ = false;
};
