/*
 * Computes the square root that one DDE program asks of another, and words the lines that both
 * sides log about it. Answer turns a request into the reply text, or into nothing when the number
 * overflows, the case that OverflowLine words. The failure lines come in overloads for opening a
 * link and for executing over it; the opening ones pass what they don't word themselves on to the
 * executing ones. An empty line means that there is no failure to report. The functions keep no
 * state between calls.
 */
#include "calculation.h"

#include <cmath>

#include "common/number.h"

namespace calculation {

namespace {

// Whole seconds, rounded down: 2500 ms would read as 2.
std::wstring Seconds(DWORD milliseconds) {
    return std::to_wstring(milliseconds / 1000);
}

std::wstring ErrorCode(DWORD error) {
    return L"（错误代码 " + std::to_wstring(error) + L"）";
}

// What opening a link to service|MyDDE failed on before any window was asked, or empty.
std::wstring OpenFailure(dde::OpenResult result, std::wstring_view service, DWORD error) {
    const std::wstring link = std::wstring(service) + L"|" + kTopic;
    if (result == dde::OpenResult::kNoAtoms) return L"无法为 " + link + L" 创建全局原子" + ErrorCode(error);
    if (result == dde::OpenResult::kFailed) return L"无法为 " + link + L" 创建连接窗口" + ErrorCode(error);
    // Empty also for a timeout or a link that opened, so the callers must still tell those apart.
    return {};
}

}  // namespace

// Maps full-width characters to their half-width forms, so that "１６" is logged as "16".
std::wstring HalfWidth(std::wstring_view text) {
    // LCMapStringW fails on a source length of 0, so an empty text never reaches it.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures. The result can be longer than the source, as a voiced katakana
    // becomes two half-width characters. As the length is passed explicitly, no terminator is
    // counted.
    const int needed = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_HALFWIDTH, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::wstring(text);  // the log shows it as it came
    std::wstring mapped(static_cast<size_t>(needed), L'\0');
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_HALFWIDTH, text.data(), length, mapped.data(), needed);
    return mapped;
}

// A negative number gives an imaginary root: for -4 the root of 4 is taken and "i" appended, so
// the reply is 2i. Infinity of either sign gives no answer.
std::optional<std::wstring> Answer(std::wstring_view request, std::wstring_view decimalSeparator) {
    const double x = common::ReadNumber(request);
    if (std::isinf(x)) return std::nullopt;
    // -0 counts as zero, so its root has no "i".
    if (x >= 0) return common::WriteNumber(std::sqrt(x), decimalSeparator);
    return common::WriteNumber(std::sqrt(-x), decimalSeparator) + L"i";
}

std::wstring ServerLogLine(std::wstring_view request) {
    return L"对方要求计算 " + HalfWidth(request) + L" 的平方根";
}

std::wstring ClientLogLine(std::wstring_view numberText, std::wstring_view answer) {
    return L"请求对方计算 " + std::wstring(numberText) + L" 的平方根，计算结果为：" + std::wstring(answer);
}

// Empty when the start succeeded. The switch has no default: a step added to the enum without a
// case here would leave its description blank and show only the error code.
std::wstring SourceFailedLine(std::wstring_view service, const dde::StartResult& result) {
    using Step = dde::StartResult::Step;
    const wchar_t* step = L"";
    switch (result.step) {
        case Step::kNone:
            return {};
        case Step::kWindowClass:
            step = L"注册窗口类失败";
            break;
        case Step::kWindow:
            step = L"创建窗口失败";
            break;
        case Step::kInitialize:
            step = L"DDEML 初始化失败";
            break;
        case Step::kStringHandles:
            step = L"创建 DDE 字符串句柄失败";
            break;
        case Step::kNameService:
            step = L"注册 DDE 服务名失败";
            break;
        case Step::kSecondSource:
            step = L"程序已有一个 DDE 服务";
            break;
    }
    return L"无法以 " + std::wstring(service) + L"|" + kTopic + L" 提供 DDE 服务：" + step + ErrorCode(result.error);
}

std::wstring OverflowLine(std::wstring_view request) {
    return L"无法计算 " + HalfWidth(request) + L" 的平方根：数字超出双精度数的范围";
}

// kFailed shares the general line after the switch with any value that has no case.
std::wstring AnswerFailedLine(dde::ExecuteResult result) {
    using dde::ExecuteResult;
    switch (result) {
        case ExecuteResult::kAccepted:
            return {};
        case ExecuteResult::kRefused:
            return L"无法回答：客户端拒绝了计算结果";
        case ExecuteResult::kTimedOut:
            return L"无法回答：客户端 " + Seconds(kAnswerTimeout) + L" 秒内没有确认计算结果";
        case ExecuteResult::kLinkClosed:
            return L"无法回答：客户端断开了连接";
        case ExecuteResult::kNoLink:
            return L"无法回答：没有程序以 Client|MyDDE 应答";
        case ExecuteResult::kFailed:
            break;
    }
    return L"无法回答：计算结果发送失败";
}

// Some window did not answer whether it serves the name (a program that is busy or
// hung), and no other did: that program may have been the partner.
std::wstring AnswerFailedLine(dde::OpenResult result, DWORD error) {
    // Goes first because these are the results whose error code is shown; the lines below leave
    // the code out.
    if (std::wstring failure = OpenFailure(result, kClientService, error); !failure.empty())
        return L"无法回答：" + failure;
    if (result == dde::OpenResult::kNoAnswerInTime)
        return L"无法回答：" + Seconds(dde::Link::kOpenTimeout) +
               L" 秒内没有程序以 Client|MyDDE 应答（桌面上有程序没有回应）";
    // What remains besides success is worded as kNoLink, so a missing client reads the same
    // whether opening or executing found it out.
    return result == dde::OpenResult::kOpened ? std::wstring() : AnswerFailedLine(dde::ExecuteResult::kNoLink);
}

// The requesting side's counterpart of AnswerFailedLine, with the server as the partner and
// kRequestTimeout as the wait it names.
std::wstring RequestFailedLine(dde::ExecuteResult result) {
    using dde::ExecuteResult;
    switch (result) {
        case ExecuteResult::kAccepted:
            return {};
        case ExecuteResult::kRefused:
            return L"请求失败：服务器没有完成计算";
        case ExecuteResult::kTimedOut:
            return L"请求失败：服务器 " + Seconds(kRequestTimeout) + L" 秒内没有确认计算请求";
        case ExecuteResult::kLinkClosed:
            return L"请求失败：服务器断开了连接";
        case ExecuteResult::kNoLink:
            return L"请求失败：没有程序以 Server|MyDDE 应答";
        case ExecuteResult::kFailed:
            break;
    }
    return L"请求失败：计算请求发送失败";
}

std::wstring RequesterGoneLine() {
    return L"无法回答：请求方已不再等待计算结果";
}

std::wstring RequestFailedLine(dde::OpenResult result, DWORD error) {
    if (std::wstring failure = OpenFailure(result, kServerService, error); !failure.empty())
        return L"请求失败：" + failure;
    // Told apart from a missing server, because a program that did not respond in time may have
    // been the server.
    if (result == dde::OpenResult::kNoAnswerInTime)
        return L"请求失败：" + Seconds(dde::Link::kOpenTimeout) +
               L" 秒内没有程序以 Server|MyDDE 应答（桌面上有程序没有回应）";
    return result == dde::OpenResult::kOpened ? std::wstring() : RequestFailedLine(dde::ExecuteResult::kNoLink);
}

}  // namespace calculation
