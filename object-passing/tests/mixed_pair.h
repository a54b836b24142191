// Korvel_54_A and Korvel_54_B taken from two builds, one 32-bit and the other 64-bit, and
// paired through the system's activation as users pair them: the partner is registered
// from its own folder, the other program started by the user, and the system starts the
// partner for the first send. Out-of-process calls are marshalled by COM, so the two talk
// whatever their bitness.
#pragma once

#include <string>

namespace object_passing::testing {

// Registers programB (its own /regserver, which writes its architecture's keys) and takes
// away any Korvel_54_B class key of the other architecture's view, which the system would
// otherwise prefer for a client of that bitness; starts programA; then checks, with test
// failures naming the step:
// - A's records (Command2) start programB itself, not a Korvel_54_B of another build, and
//   B's grid shows A's records;
// - a picture A sends (Command1 and the file dialog) shows in B's picture box;
// - B's records (its Command2) reach A, which is running, and A's grid shows them.
// Both programs are closed and B unregistered at the end; they must not be running before.
// The grid is read with ReadListView, in the list view's own layout.
//   ExpectPairTalksThroughActivation(ui::ProgramPath(L"Korvel_54_A.exe"),
//                                    L"Z:\\...\\build-x64\\bin\\Korvel_54_B.exe");
void ExpectPairTalksThroughActivation(const std::wstring& programA, const std::wstring& programB);

}  // namespace object_passing::testing
