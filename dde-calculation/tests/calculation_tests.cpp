// The calculation answer, the half-width mapping and the log lines, without windows.
#include <gtest/gtest.h>

#include "common/number.h"
#include "common/text.h"
#include "dde-calculation/calculation.h"

namespace {

using namespace calculation;

// Requests are read with a dot whatever the separator, which only shapes the answer: "-2.25e-10"
// with a comma has the magnitude 2.25e-10, whose root 0.000015 is written "1,5E-05" and gets an
// "i" for the negative sign. Answers keep 15 significant digits and drop trailing zeros, so the
// root of 2, rounded to 1.41421356237310, ends in 731.
TEST(Answer, SquareRootsByTheNumberWritingRule) {
    struct Case {
        const wchar_t* request;
        const wchar_t* separator;
        const wchar_t* answer;
    };
    const Case kCases[] = {
        {L"9", L".", L"3"},
        {L"0.25", L".", L"0.5"},
        {L"2", L".", L"1.4142135623731"},
        {L"3", L".", L"1.73205080756888"},
        {L"-4", L".", L"2i"},
        {L"-2", L".", L"1.4142135623731i"},
        {L"-0", L".", L"0"},
        {L"2abc", L".", L"1.4142135623731"},
        {L"1 6", L".", L"4"},
        {L"", L".", L"0"},
        {L"abc", L".", L"0"},
        {L"&H10", L".", L"4"},
        {L"１６", L".", L"0"},  // full-width digits are no number to the reading rule
        {L"1e40", L".", L"1E+20"},
        {L"4e30", L".", L"2E+15"},
        {L"1e-20", L".", L"1E-10"},
        {L"2.25e-10", L".", L"1.5E-05"},
        {L"-1e300", L".", L"1E+150i"},
        {L"2", L",", L"1,4142135623731"},
        {L"0.25", L",", L"0,5"},
        {L"-2.25e-10", L",", L"1,5E-05i"},
    };
    for (const auto& c : kCases) {
        const auto answer = Answer(c.request, c.separator);
        // An empty optional must not be dereferenced below, so this assertion ends the test at the
        // first row without an answer.
        ASSERT_TRUE(answer.has_value()) << common::ToUtf8(c.request);
        EXPECT_EQ(*answer, c.answer) << common::ToUtf8(c.request) << " with " << common::ToUtf8(c.separator);
    }
}

// A user whose locale writes a decimal comma, set in this test's own Wine prefix.
TEST(Answer, UsesTheSeparatorOfTheUsersLocale) {
    // The setting belongs to the user and outlasts this process, so it is put back at the end. The
    // checks in between are EXPECTs, because a failed ASSERT would return before that.
    const std::wstring saved = common::LocaleDecimalSeparator();
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
    EXPECT_EQ(Answer(L"2", common::LocaleDecimalSeparator()), L"1,4142135623731");
    EXPECT_EQ(Answer(L"-0.25", common::LocaleDecimalSeparator()), L"0,5i");
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved.c_str());
}

TEST(Answer, NothingForANumberBeyondADouble) {
    // The request itself must fit a double, not just its root: 1e309 is refused although its root,
    // about 3.2e154, would fit. The largest double is about 1.8e308, so 1e308 still passes.
    for (const wchar_t* request : {L"1e999", L"-1e999", L"1e309"})
        EXPECT_FALSE(Answer(request, L".").has_value()) << common::ToUtf8(request);
    EXPECT_TRUE(Answer(L"1e308", L".").has_value());
}

// Full-width forms lie 0xFEE0 above their ASCII partners (U+FF19 becomes 0x39, "9"), but the
// ideographic space U+3000 is outside that run and needs a case of its own. Other characters stay
// as they are.
TEST(HalfWidth, FullWidthFormsBecomeAscii) {
    struct Case {
        const wchar_t* text;
        const wchar_t* mapped;
    };
    const Case kCases[] = {
        {L"０１２３４５６７８９", L"0123456789"},
        {L"＋－", L"+-"},
        {L"３．５", L"3.5"},
        {L"ＡＢＣＸＹＺａｂｃｘｙｚ", L"ABCXYZabcxyz"},
        {L"１　６", L"1 6"},
        {L"－４ｅ２", L"-4e2"},
        {L"2abc", L"2abc"},
        {L"平方根", L"平方根"},
        {L"", L""},
    };
    for (const auto& c : kCases) EXPECT_EQ(HalfWidth(c.text), c.mapped) << common::ToUtf8(c.text);
}

TEST(LogLines, AsTheWindowsShowThem) {
    EXPECT_EQ(ServerLogLine(L"9"), L"对方要求计算 9 的平方根");
    // Only the logged text is mapped to half width; Answer reads full-width digits as 0.
    EXPECT_EQ(ServerLogLine(L"９ａ"), L"对方要求计算 9a 的平方根");
    EXPECT_EQ(ServerLogLine(L""), L"对方要求计算  的平方根");
    // Spelled out in full because the window tests build their expected lines with ClientLogLine
    // itself and would follow a changed wording.
    EXPECT_EQ(ClientLogLine(L"2", L"1.4142135623731"), L"请求对方计算 2 的平方根，计算结果为：1.4142135623731");
    EXPECT_EQ(ClientLogLine(L"-4", L"2i"), L"请求对方计算 -4 的平方根，计算结果为：2i");
    EXPECT_EQ(OverflowLine(L"１e999"), L"无法计算 1e999 的平方根：数字超出双精度数的范围");
}

TEST(LogLines, SayWhichStepFailedWithItsErrorCode) {
    using Step = dde::StartResult::Step;
    struct Case {
        Step step;
        DWORD error;
        const wchar_t* line;
    };
    // The step picks the phrase and the code is printed in decimal: DMLERR_SYS_ERROR, 0x400F,
    // appears as 16399.
    const Case kCases[] = {
        {Step::kWindowClass, 1410, L"无法以 Server|MyDDE 提供 DDE 服务：注册窗口类失败（错误代码 1410）"},
        {Step::kWindow, 8, L"无法以 Server|MyDDE 提供 DDE 服务：创建窗口失败（错误代码 8）"},
        {Step::kInitialize, DMLERR_SYS_ERROR, L"无法以 Server|MyDDE 提供 DDE 服务：DDEML 初始化失败（错误代码 16399）"},
        {Step::kStringHandles, DMLERR_SYS_ERROR,
         L"无法以 Server|MyDDE 提供 DDE 服务：创建 DDE 字符串句柄失败（错误代码 16399）"},
        {Step::kNameService, DMLERR_DLL_USAGE,
         L"无法以 Server|MyDDE 提供 DDE 服务：注册 DDE 服务名失败（错误代码 16388）"},
    };
    for (const auto& c : kCases) EXPECT_EQ(SourceFailedLine(kServerService, {c.step, c.error}), c.line) << c.error;
    EXPECT_EQ(SourceFailedLine(kClientService, {Step::kWindow, 5}),
              L"无法以 Client|MyDDE 提供 DDE 服务：创建窗口失败（错误代码 5）");
    EXPECT_EQ(SourceFailedLine(kServerService, {}), L"");
}

TEST(LogLines, AFailureBeforeAnyWindowWasAskedIsToldAsSuch) {
    using dde::OpenResult;
    // Requests name Server and answers name Client, since each line tells of the side that was to
    // be reached.
    EXPECT_EQ(RequestFailedLine(OpenResult::kNoAtoms, 8), L"请求失败：无法为 Server|MyDDE 创建全局原子（错误代码 8）");
    EXPECT_EQ(AnswerFailedLine(OpenResult::kNoAtoms, 8), L"无法回答：无法为 Client|MyDDE 创建全局原子（错误代码 8）");
    EXPECT_EQ(RequestFailedLine(OpenResult::kFailed, 1400),
              L"请求失败：无法为 Server|MyDDE 创建连接窗口（错误代码 1400）");
    // Without an answer there is no system error to report, so the code is left out of both call
    // and line.
    EXPECT_EQ(RequestFailedLine(OpenResult::kNoAnswer), L"请求失败：没有程序以 Server|MyDDE 应答");
    EXPECT_EQ(AnswerFailedLine(OpenResult::kNoAnswer), L"无法回答：没有程序以 Client|MyDDE 应答");
}

}  // namespace
