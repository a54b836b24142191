#include "calculation.h"

#include <cmath>

#include "common/number.h"

namespace calculation {

namespace {

std::wstring Seconds(DWORD milliseconds) {
    return std::to_wstring(milliseconds / 1000);
}

}  // namespace

std::wstring HalfWidth(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int needed = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_HALFWIDTH, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::wstring(text);  // the log shows it as it came
    std::wstring mapped(static_cast<size_t>(needed), L'\0');
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_HALFWIDTH, text.data(), length, mapped.data(), needed);
    return mapped;
}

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

std::wstring OverflowLine(std::wstring_view request) {
    return L"无法计算 " + HalfWidth(request) + L" 的平方根：数字超出双精度数的范围";
}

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
std::wstring AnswerFailedLine(dde::OpenResult result) {
    if (result == dde::OpenResult::kNoAnswerInTime)
        return L"无法回答：" + Seconds(dde::Link::kOpenTimeout) +
               L" 秒内没有程序以 Client|MyDDE 应答（桌面上有程序没有回应）";
    return result == dde::OpenResult::kOpened ? std::wstring() : AnswerFailedLine(dde::ExecuteResult::kNoLink);
}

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

std::wstring RequestFailedLine(dde::OpenResult result) {
    if (result == dde::OpenResult::kNoAnswerInTime)
        return L"请求失败：" + Seconds(dde::Link::kOpenTimeout) +
               L" 秒内没有程序以 Server|MyDDE 应答（桌面上有程序没有回应）";
    return result == dde::OpenResult::kOpened ? std::wstring() : RequestFailedLine(dde::ExecuteResult::kNoLink);
}

}  // namespace calculation
