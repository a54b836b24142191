// What Server and Client say to each other over DDE, and the lines they log.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "dde.h"

namespace calculation {

inline const wchar_t kServerService[] = L"Server";
inline const wchar_t kClientService[] = L"Client";
inline const wchar_t kTopic[] = L"MyDDE";

// The answer waits less than the request, so that a server whose answer is not
// acknowledged can still refuse the request before the client gives up on it.
constexpr DWORD kAnswerTimeout = 2000;   // milliseconds
constexpr DWORD kRequestTimeout = 4000;  // milliseconds

// The platform's half-width mapping for the user's default locale: full-width digits,
// signs, full stop and Latin letters become ASCII, the ideographic space a blank.
std::wstring HalfWidth(std::wstring_view text);

// The calculation answer to a request text: the square root of the number it reads as,
// with "i" after the root of its magnitude when it is negative. Empty when the number
// lies outside the range of a double.
std::optional<std::wstring> Answer(std::wstring_view request, std::wstring_view decimalSeparator);

// "对方要求计算 " + the half-width request + " 的平方根".
std::wstring ServerLogLine(std::wstring_view request);
// "请求对方计算 " + the number text + " 的平方根，计算结果为：" + the answer as received.
std::wstring ClientLogLine(std::wstring_view numberText, std::wstring_view answer);

// The line of a program whose DDE source did not start, serving "Server" or "Client":
// the step that failed and its error code.
std::wstring SourceFailedLine(std::wstring_view service, const dde::StartResult& result);

// The server's line when a request could not be answered.
std::wstring OverflowLine(std::wstring_view request);
std::wstring AnswerFailedLine(dde::ExecuteResult result);  // kNoLink: the client did not answer the link
// error: the link's OpenError, for kNoAtoms and kFailed.
std::wstring AnswerFailedLine(dde::OpenResult result, DWORD error = 0);
// The requester ended its conversation before the answer went out: the answer is dropped.
std::wstring RequesterGoneLine();
// The client's line when a request got no answer.
std::wstring RequestFailedLine(dde::ExecuteResult result);  // kNoLink: the server did not answer the link
std::wstring RequestFailedLine(dde::OpenResult result, DWORD error = 0);

}  // namespace calculation
